// The provider's shared library. The call model is linked in whole; the
// TSPI entry points that TAPI resolves by name come with the link to the
// client.

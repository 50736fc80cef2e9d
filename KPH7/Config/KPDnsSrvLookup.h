#pragma once

// The DNS SRV query of the SIP proxy's host name (service "sip", protocol
// "udp"). The engine supplies no SRV records: the query adds no proxy
// candidate and returns 0, and the host look-up that follows it decides.

namespace KP
{

int DnsSrvLookup(const char* service, const char* protocol, const char* name);

} // namespace KP

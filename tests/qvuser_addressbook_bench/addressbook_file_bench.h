#pragma once

// The address-book file benchmarks' figures, after they ran.
void PrintAddressBookFileRatios();

#pragma once

// The DNS SRV query of the SIP proxy's host name (service "sip", protocol
// "udp"). The engine supplies no SRV records: the query adds no proxy
// candidate and returns 0, and the host look-up that follows it decides.

namespace KP
{

int DnsSrvLookup(const char* service, const char* protocol, const char* name);

// The query the configuration manager's proxy resolution runs: a query
// that finds records adds each as a candidate to the manager's proxy list
// and returns how many it added. Tests put one of their own in the
// engine's place; null puts the engine's back. Returns the one it
// replaced. Not while a resolution runs.
using DnsSrvLookupFunction = int (*)(const char* service, const char* protocol, const char* name);
DnsSrvLookupFunction SetDnsSrvLookup(DnsSrvLookupFunction lookup);
DnsSrvLookupFunction GetDnsSrvLookup();

} // namespace KP

// The program that makes a shared precompiled header (qv_shared_pch in
// cmake/QVTesting.cmake); it does nothing itself.
int main() { return 0; }

#pragma once

// Visibility of the client library's exports. The library is built with
// hidden visibility: only what is marked here (and the IPC helpers marked
// IPC_EXPORT in the generated code) reaches its dynamic symbol table.
//
//   QVUILIBU_C_API bool CLC_Test();          // a plain C export, by name
//   QVUILIBU_API extern int Some_Data;       // exported data or C++ symbol

#define QVUILIBU_API __attribute__((visibility("default")))

#ifdef __cplusplus
#define QVUILIBU_C_API extern "C" QVUILIBU_API
#else
#define QVUILIBU_C_API QVUILIBU_API
#endif

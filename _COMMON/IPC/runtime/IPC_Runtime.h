#pragma once

// The one header that generated IPC code includes: what the generated
// records, routines, printers, proxies and skeletons are built from, beyond
// the XDR primitives themselves.
//
// In-memory layout: natural alignment with 64-bit pointers. Both sides of
// every in-memory boundary use the generated headers, so only the wire form
// is fixed. Records are trivially copyable (the move into a clone copies
// their bytes); their default constructors set the declared defaults
// (the null DB_ID) and zero everything else. A union's arms are bytes that
// nothing constructs unless the union has a discriminant setter.
//
// Thread rules: nothing here holds state; a record belongs to whoever holds
// it, a printer to the thread that runs it.

#include <new>
#include <stddef.h>
#include <string.h>
#include <type_traits>

#include "ESL_Assert.h"
#include "ESL_Config.h"
#include "XDR.h"
#include "XDR_Stream.h"
#include "XRPC_Errors.h"
#include "XRPC_Memory.h"

// Generated files check this against the version their generator wrote for;
// bump it with every change to what generated code expects from here.
#define IPC_RUNTIME_VERSION 3

// The exported IPC helpers (<T>_Free, <T>_Free_Clone, __E2S_<E>): the client
// library re-exports them so that the client program can release and print
// records with the library's own code.
#define IPC_EXPORT __attribute__((visibility("default")))

// bytes<N>: the length, then the heap block (null when the length is 0).
struct IPC_Bytes
{
    ESL_UINT32 length{};
    unsigned char* data{};
};

// T<N>: the count, then the heap block of count elements (null when 0).
template <class T> struct IPC_Array
{
    ESL_UINT32 count{};
    T* items{};
};

// The storage of a union's arms: the largest arm's size and alignment (1 for
// a union whose arms are all empty).
template <class... T> constexpr size_t IPC_Max_Size()
{
    size_t size = 1;
    ((size = sizeof(T) > size ? sizeof(T) : size), ...);
    return size;
}

template <class... T> constexpr size_t IPC_Max_Align()
{
    size_t align = 1;
    ((align = alignof(T) > align ? alignof(T) : align), ...);
    return align;
}

// XDR_array works on a void* block; the record keeps a typed pointer. The
// block reaches the record also when an element fails to decode, so that
// the caller's free pass releases it.
template <class T>
int IPC_XDR_Array(XDR_Stream* s, IPC_Array<T>* array, ESL_UINT32 max, xdrproc routine)
{
    struct Sync
    {
        void*& block;
        T*& items;
        ~Sync() { items = static_cast<T*>(block); }
    };
    void* block = array->items;
    Sync sync{block, array->items};
    return XDR_array(s, &block, &array->count, max, static_cast<ESL_UINT32>(sizeof(T)), routine);
}

// The units of a fixed run: a record routine reads or writes consecutive
// fields of a fixed wire size as one block of bytes and converts each unit
// here, as the primitives would (big-endian, the bytes as XDR_char and
// XDR_bool take and give them).
inline ESL_UINT32 IPC_Load_Unit(const unsigned char* at)
{
    ESL_UINT32 v;
    memcpy(&v, at, 4);
    return __builtin_bswap32(v);
}

inline void IPC_Store_Unit(unsigned char* at, ESL_UINT32 value)
{
    value = __builtin_bswap32(value);
    memcpy(at, &value, 4);
}

// The low byte of a unit into a one-byte field (char, ESL_INT8).
template <class B> void IPC_Set_Byte(B* field, ESL_UINT32 unit)
{
    static_assert(sizeof(B) == 1, "a byte field");
    const unsigned char byte = static_cast<unsigned char>(unit & 0xFFu);
    memcpy(field, &byte, 1);
}

// A one-byte field as a unit: sign-extended, or as the byte it holds.
template <class B> ESL_UINT32 IPC_Signed_Byte(const B* field)
{
    static_assert(sizeof(B) == 1, "a byte field");
    signed char byte;
    memcpy(&byte, field, 1);
    return static_cast<ESL_UINT32>(static_cast<ESL_INT32>(byte));
}

template <class B> ESL_UINT32 IPC_Unsigned_Byte(const B* field)
{
    static_assert(sizeof(B) == 1, "a byte field");
    unsigned char byte;
    memcpy(&byte, field, 1);
    return byte;
}

// Enums are read and written through a 32-bit local, not by aliasing the
// enum object as an integer.
template <class E> int IPC_XDR_Enum(XDR_Stream* s, E* p)
{
    static_assert(sizeof(E) == sizeof(ESL_INT32), "enums travel as one signed unit");
    ESL_INT32 value = static_cast<ESL_INT32>(*p);
    XDR_enum(s, &value);
    if (s->operation() == XDR_Stream::DECODE)
        *p = static_cast<E>(value);
    return 1;
}

// ---------------------------------------------------------------------------
// Debug printers. print_<T> walks a record in wire order and reports each
// field to an XDR_Printer. Fields marked secret in the description arrive
// as a string operation with IPC_SECRET_MASK, never with their value.

#define IPC_SECRET_MASK "********"

class XDR_Printer;

// Prints one element of an array or vector.
typedef void (*XDR_Element_Printer)(XDR_Printer* printer, const char* name, const void* element);

class XDR_Printer
{
public:
    // Virtual slots in this order. Generated printers use neither u_char,
    // hyper, u_hyper, float nor double.
    virtual void print_char(const char* name, char value) = 0;
    virtual void print_u_char(const char* name, unsigned char value) = 0;
    virtual void print_short(const char* name, ESL_INT16 value) = 0;
    virtual void print_u_short(const char* name, ESL_UINT16 value) = 0;
    virtual void print_int(const char* name, ESL_INT32 value) = 0;
    virtual void print_u_int(const char* name, ESL_UINT32 value) = 0;
    virtual void print_long(const char* name, ESL_INT32 value) = 0;
    virtual void print_u_long(const char* name, ESL_UINT32 value) = 0;
    virtual void print_hyper(const char* name, ESL_INT64 value) = 0;
    virtual void print_u_hyper(const char* name, ESL_UINT64 value) = 0;
    virtual void print_bool(const char* name, bool value) = 0;
    virtual void print_float(const char* name, float value) = 0;
    virtual void print_double(const char* name, double value) = 0;
    // text: the enum's item name, or "<Unknown:E>".
    virtual void print_enum(const char* name, const char* text, ESL_INT32 value) = 0;
    virtual void print_string(const char* name, const char* value) = 0; // value may be null
    // A char array of size bytes, NUL-terminated within it when well formed.
    virtual void print_fixed_string(const char* name, const char* address, ESL_UINT32 size) = 0;
    virtual void print_bytes(const char* name, const void* address, ESL_UINT32 length) = 0;
    virtual void print_array(const char* name, const void* elements, ESL_UINT32 count,
                             ESL_UINT32 element_size, XDR_Element_Printer element_printer) = 0;
    virtual void begin_record(const char* name, const char* type_name, const void* address) = 0;
    virtual void begin_union(const char* name, const char* type_name, const void* address) = 0;
    virtual void end_record() = 0;
    virtual void end_union() = 0;
    // A union whose discriminant selects no arm: the discriminant's name and value.
    virtual void invalid_discriminant(const char* name, ESL_INT32 value) = 0;
    virtual ~XDR_Printer() {}
};

template <class T, void (*Printer)(XDR_Printer*, const char*, const T*)>
void XDR_Print_Proc(XDR_Printer* printer, const char* name, const void* element)
{
    Printer(printer, name, static_cast<const T*>(element));
}

// ---------------------------------------------------------------------------
// Argument and result holders of the server skeletons: the value, then the
// owner flag. Leaving the skeleton frees what the value owns; an XDR error
// while freeing is printed, never raised (the reply has already gone).
// A servant that keeps a received record moves it into a clone first.

template <class T, int (*Routine)(XDR_Stream*, T*)> class XRPC_Arg_Holder final
{
public:
    XRPC_Arg_Holder() : value(), owner(true) {}
    ~XRPC_Arg_Holder()
    {
        // A value of zero bytes owns nothing: it is what a move into a
        // clone leaves behind, and its free pass would only report a union
        // whose zero discriminant selects no arm.
        if (owner && !all_zero())
            XDR_Free_Catching(&value, &XDR_Proc<T, Routine>);
    }
    XRPC_Arg_Holder(const XRPC_Arg_Holder&) = delete;
    XRPC_Arg_Holder& operator=(const XRPC_Arg_Holder&) = delete;

    T value;
    bool owner;

private:
    bool all_zero() const
    {
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&value);
        for (size_t i = 0; i < sizeof(T); ++i)
            if (bytes[i])
                return false;
        return true;
    }
};

// A string result on its way from the reply to a proxy's caller: released
// when the call fails after the text was allocated, handed over otherwise.
class IPC_String_Result final
{
public:
    IPC_String_Result() = default;
    ~IPC_String_Result() { XRPC_MemFree(value); }
    IPC_String_Result(const IPC_String_Result&) = delete;
    IPC_String_Result& operator=(const IPC_String_Result&) = delete;

    char* release()
    {
        char* text = value;
        value = nullptr;
        return text;
    }

    char* value = nullptr;
};

// ---------------------------------------------------------------------------
// Move into a clone: the record's bytes go to a new XRPC block and the
// source is zero-filled, so the heap members belong to the clone alone and
// the holder that owned the source frees nothing. Release the clone with
// <T>_Free_Clone.

template <class T> T* XRPC_Move_Into_Clone(T* src)
{
    static_assert(std::is_trivially_copyable_v<T>, "records are moved by their bytes");
    void* dst = XRPC_MemAlloc(sizeof(T));
    XRPC_Move_Record(dst, src, sizeof(T));
    return static_cast<T*>(dst);
}

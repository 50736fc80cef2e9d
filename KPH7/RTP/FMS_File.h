#pragma once

// The engine's small file abstraction, so that WAVE reading does not care
// where its bytes are, and the memory file it reads built-in and handed-over
// sounds through. Errors are ESL_Exception.

#include "ESL_Config.h"

class FMS_File
{
public:
    virtual ~FMS_File() = default;

    // Up to size * count bytes; the number of bytes moved.
    virtual ESL_INT32 ReadBlock(void* buffer, ESL_INT32 size, ESL_INT32 count);
    virtual ESL_INT32 WriteBlock(const void* buffer, ESL_INT32 size, ESL_INT32 count);
    virtual bool IsEof();
    // Exactly n bytes, or ESL_Exception.
    virtual void Read(void* buffer, ESL_INT32 n);
    virtual void Write(const void* buffer, ESL_INT32 n);
    virtual void Flush();
    virtual void Seek(ESL_INT32 position);
    virtual ESL_INT32 Tell();
};

// Over a caller's block, which it neither owns nor grows.
class FMS_MemoryFile final : public FMS_File
{
public:
    FMS_MemoryFile(void* base, ESL_INT32 size, bool read_only);
    FMS_MemoryFile(const void* base, ESL_INT32 size);   // read-only

    ESL_INT32 ReadBlock(void* buffer, ESL_INT32 size, ESL_INT32 count) override;
    ESL_INT32 WriteBlock(const void* buffer, ESL_INT32 size, ESL_INT32 count) override;
    bool IsEof() override;
    void Read(void* buffer, ESL_INT32 n) override;
    void Write(const void* buffer, ESL_INT32 n) override;
    void Flush() override;
    // 0 <= position < size, else "FMS_MemoryFile: Seek error".
    void Seek(ESL_INT32 position) override;
    ESL_INT32 Tell() override;

private:
    ESL_INT32 span(ESL_INT32 size, ESL_INT32 count) const;

    unsigned char* base_;
    ESL_INT32 size_;
    ESL_INT32 position_ = 0;
    bool read_only_;
};

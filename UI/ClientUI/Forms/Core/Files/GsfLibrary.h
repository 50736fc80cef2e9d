#pragma once

// The compound-file library (libgsf), loaded on first use instead of with
// the program: only the voice-message store reads and writes compound
// files, and loaded at start the library and the XML and bzip2 libraries
// it needs kept half a megabyte resident in every session. Null when it
// cannot be loaded (not installed, or without one of the functions below);
// the store then reports its files unreadable and unwritable.
//
// Loaded once, never unloaded; thread-safe.

#include <gsf/gsf-infile.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output.h>

struct TGsfLibrary
{
    int (*InfileNumChildren)(GsfInfile* infile);
    GsfInput* (*InfileChildByIndex)(GsfInfile* infile, int i);
    const char* (*InfileNameByIndex)(GsfInfile* infile, int i);
    GType (*InfileGetType)();
    gsf_off_t (*InputSize)(GsfInput* input);
    const guint8* (*InputRead)(GsfInput* input, size_t num_bytes, guint8* optional_buffer);
    GsfInput* (*InputStdioNew)(const char* filename, GError** err);
    GsfInfile* (*InfileMsoleNew)(GsfInput* source, GError** err);
    GsfOutput* (*OutfileNewChild)(GsfOutfile* outfile, const char* name, gboolean is_dir);
    gboolean (*OutputWrite)(GsfOutput* output, size_t num_bytes, const guint8* data);
    gboolean (*OutputClose)(GsfOutput* output);
    GsfOutput* (*OutputStdioNew)(const char* filename, GError** err);
    GsfOutfile* (*OutfileMsoleNew)(GsfOutput* sink);

    // An input that is a storage (has children), by its type.
    bool IsInfile(GsfInput* input) const
    {
        return g_type_check_instance_is_a(reinterpret_cast<GTypeInstance*>(input), InfileGetType()) != FALSE;
    }
};

const TGsfLibrary* GsfLibrary();

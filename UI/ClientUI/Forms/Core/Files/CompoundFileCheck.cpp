/*
 * Maps a compound file into memory and counts its storages and streams, giving nothing as soon as
 * a structure does not hold. The steps build on each other: the header gives the sector size and
 * count, the allocation table then lets chains be followed, the directory is read through such a
 * chain, and the mini stream is found through the directory's root entry. Only then is the tree
 * walked and each stream's chain checked. All chains of full sectors share one record of taken
 * sectors, so no two can own the same one.
 */
#include "CompoundFileCheck.h"

#include <QFile>
#include <QtEndian>

#include <cstring>
#include <vector>

namespace
{
// Sector numbers with a meaning of their own ([MS-CFB] 2.1).
constexpr uint32_t MaxRegularSector = 0xFFFFFFFAu;
constexpr uint32_t EndOfChain = 0xFFFFFFFEu;
constexpr uint32_t NoStream = 0xFFFFFFFFu;

constexpr int HeaderFatEntries = 109;
constexpr int64_t DirectoryEntrySize = 128;

enum TEntryType : uint8_t
{
    EntryUnused = 0,
    EntryStorage = 1,
    EntryStream = 2,
    EntryRoot = 5
};

class TCompoundFileWalk
{
public:
    TCompoundFileWalk(const uchar* data, int64_t size) : FData(data), FSize(size) {}

    std::optional<int64_t> Count()
    {
        if (!ReadHeader() || !ReadFat() || !ReadDirectory() || !ReadMiniStream())
            return std::nullopt;
        return CountTree();
    }

private:
    const uchar* FData;
    int64_t FSize;
    int64_t FSectorSize = 512;
    int64_t FMiniSectorSize = 64;
    uint32_t FMiniCutoff = 4096;
    int64_t FSectorCount = 0;
    // FFat[s] is the sector that follows s in its chain; FMiniFat does the same for mini sectors.
    std::vector<uint32_t> FFat;
    std::vector<uint32_t> FMiniFat;
    // Sectors already taken by a chain: a second taker is a loop or a
    // cross-link.
    std::vector<bool> FUsed;
    std::vector<bool> FMiniUsed;
    std::vector<uint32_t> FDirectory; // the directory's sectors in order
    int64_t FEntryCount = 0;
    int64_t FMiniStreamSize = 0;

    uint32_t U32(int64_t at) const
    {
        // Copied with memcpy because the offset need not be aligned. The range is not checked
        // here: callers must know that the bytes lie inside the file.
        uint32_t v = 0;
        std::memcpy(&v, FData + at, 4);
        return qFromLittleEndian(v);
    }
    uint16_t U16(int64_t at) const
    {
        uint16_t v = 0;
        std::memcpy(&v, FData + at, 2);
        return qFromLittleEndian(v);
    }
    // The header takes up one whole sector, hence the + 1: with 512-byte sectors, sector 0 starts
    // at 512 and sector 2 at 1536. The cast comes first so that the sum cannot wrap in 32 bits.
    int64_t SectorOffset(uint32_t sector) const { return (static_cast<int64_t>(sector) + 1) * FSectorSize; }
    // The first bytes of the sector are in the file.
    bool Present(uint32_t sector, int64_t bytes) const
    {
        return static_cast<int64_t>(sector) < FSectorCount && SectorOffset(sector) + bytes <= FSize;
    }
    bool Take(uint32_t sector)
    {
        // Marking a sector on first use also bounds each walk: a loop comes back to a taken sector
        // and fails.
        if (static_cast<int64_t>(sector) >= FSectorCount || FUsed[sector])
            return false;
        FUsed[sector] = true;
        return true;
    }

    bool ReadHeader()
    {
        static const uchar Signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
        if (FSize < 512 || std::memcmp(FData, Signature, 8) != 0)
            return false;
        const uint16_t sectorShift = U16(0x1E);
        const uint16_t miniShift = U16(0x20);
        if ((sectorShift != 9 && sectorShift != 12) || miniShift != 6)
            return false;
        FSectorSize = int64_t{1} << sectorShift;
        FMiniSectorSize = int64_t{1} << miniShift;
        FMiniCutoff = U32(0x38);
        // With 4096-byte sectors the header fills 4096 bytes, so a file of 600 bytes passes the
        // first size test but fails here.
        if (FSize < FSectorSize)
            return false;
        // Rounded up, so a last sector that is cut short still counts: 1300 bytes with 512-byte
        // sectors give 2, the second holding 276 bytes. Present decides whether enough of it is
        // there.
        FSectorCount = (FSize - FSectorSize + FSectorSize - 1) / FSectorSize;
        FUsed.assign(static_cast<size_t>(FSectorCount), false);
        return true;
    }

    bool ReadFat()
    {
        const uint32_t fatSectors = U32(0x2C);
        // Each table sector has to be a different sector of the file, so a larger number is
        // damage; this also bounds the memory reserved below.
        if (fatSectors > FSectorCount)
            return false;
        std::vector<uint32_t> fatList;
        for (int i = 0; i < HeaderFatEntries && fatList.size() < fatSectors; ++i)
            fatList.push_back(U32(0x4C + 4 * i));
        uint32_t difat = U32(0x44);
        // The last entry of an extension sector links to the next one: of 128 entries in 512
        // bytes, 127 name table sectors and the link is at byte 508.
        const int64_t perDifat = FSectorSize / 4 - 1;
        while (fatList.size() < fatSectors)
        {
            if (difat > MaxRegularSector || !Present(difat, FSectorSize) || !Take(difat))
                return false;
            const int64_t base = SectorOffset(difat);
            for (int64_t i = 0; i < perDifat && fatList.size() < fatSectors; ++i)
                fatList.push_back(U32(base + 4 * i));
            difat = U32(base + 4 * perDifat);
        }
        FFat.reserve(fatList.size() * static_cast<size_t>(FSectorSize / 4));
        for (uint32_t sector : fatList)
        {
            // Table sectors are taken as well, so a stream's chain that runs into the table is
            // found out.
            if (sector > MaxRegularSector || !Present(sector, FSectorSize) || !Take(sector))
                return false;
            const int64_t base = SectorOffset(sector);
            for (int64_t i = 0; i < FSectorSize / 4; ++i)
                FFat.push_back(U32(base + 4 * i));
        }
        return true;
    }

    // The chain from start, `needed` sectors of it (or up to its end when
    // needed is negative), the last one holding lastBytes at least.
    bool Walk(uint32_t start, int64_t needed, int64_t lastBytes, std::vector<uint32_t>* sectors)
    {
        uint32_t sector = start;
        for (int64_t n = 0; needed < 0 || n < needed; ++n)
        {
            // Only a walk without a known length may end at the marker; in a sized walk the marker
            // fails the test below, as the chain is too short.
            if (sector == EndOfChain && needed < 0)
                return true;
            // The file may end inside a stream's last sector, so only the bytes the stream uses
            // must be present there.
            const int64_t bytes = needed >= 0 && n == needed - 1 ? lastBytes : FSectorSize;
            if (sector > MaxRegularSector || sector >= FFat.size() || !Present(sector, bytes) || !Take(sector))
                return false;
            if (sectors != nullptr)
                sectors->push_back(sector);
            // A sized walk stops after the needed sectors without looking at this link, so a chain
            // longer than its stream is accepted.
            sector = FFat[sector];
        }
        return true;
    }

    bool WalkSized(uint32_t start, int64_t size, std::vector<uint32_t>* sectors)
    {
        // An empty stream owns no sectors, so its start is not looked at.
        if (size == 0)
            return true;
        // For 1300 bytes and 512-byte sectors, needed is 3 and the last sector must hold 1300 -
        // 1024 = 276 bytes.
        const int64_t needed = (size + FSectorSize - 1) / FSectorSize;
        return Walk(start, needed, size - (needed - 1) * FSectorSize, sectors);
    }

    int64_t EntryOffset(int64_t index) const
    {
        // A sector holds 4 or 32 entries. With 4, entry 5 is the second one in the directory's
        // second sector. FDirectory must be filled, and index must be below FEntryCount.
        const int64_t perSector = FSectorSize / DirectoryEntrySize;
        return SectorOffset(FDirectory[static_cast<size_t>(index / perSector)]) +
               (index % perSector) * DirectoryEntrySize;
    }
    uint8_t EntryType(int64_t index) const { return FData[EntryOffset(index) + 0x42]; }
    uint32_t EntryLink(int64_t index, int field) const { return U32(EntryOffset(index) + field); }
    int64_t EntrySize(int64_t index) const
    {
        const int64_t at = EntryOffset(index) + 0x78;
        // Version 3 files keep only the low half; the high half may be
        // anything.
        const uint64_t high = FSectorSize == 512 ? 0 : U32(at + 4);
        const uint64_t size = (high << 32) | U32(at);
        // An impossible size becomes -1, which callers treat as damage. The limit also keeps huge
        // values out of the signed arithmetic that rounds sizes up to sectors.
        return size > static_cast<uint64_t>(FSize) * 64 ? -1 : static_cast<int64_t>(size);
    }

    bool ReadDirectory()
    {
        // The walk has no size to go by here and follows the chain to its end marker.
        if (!Walk(U32(0x30), -1, 0, &FDirectory) || FDirectory.empty())
            return false;
        FEntryCount = static_cast<int64_t>(FDirectory.size()) * (FSectorSize / DirectoryEntrySize);
        // Entry 0 has to be the root, as ReadMiniStream and CountTree take their starting points
        // from it.
        return EntryType(0) == EntryRoot;
    }

    bool ReadMiniStream()
    {
        FMiniStreamSize = EntrySize(0);
        // The root entry's start and size describe the mini stream, which itself lies in full
        // sectors and takes them like any other stream.
        if (FMiniStreamSize < 0 || !WalkSized(EntryLink(0, 0x74), FMiniStreamSize, nullptr))
            return false;
        std::vector<uint32_t> miniFatSectors;
        if (U32(0x40) > 0 && !Walk(U32(0x3C), -1, 0, &miniFatSectors))
            return false;
        for (uint32_t sector : miniFatSectors)
            for (int64_t i = 0; i < FSectorSize / 4; ++i)
                FMiniFat.push_back(U32(SectorOffset(sector) + 4 * i));
        FMiniUsed.assign(FMiniFat.size(), false);
        return true;
    }

    bool WalkMini(uint32_t start, int64_t size)
    {
        const int64_t needed = (size + FMiniSectorSize - 1) / FMiniSectorSize;
        uint32_t sector = start;
        for (int64_t n = 0; n < needed; ++n)
        {
            // As in WalkSized, but in 64-byte units: 150 bytes need 3 mini sectors, the last
            // holding 22 bytes.
            const int64_t bytes = n == needed - 1 ? size - n * FMiniSectorSize : FMiniSectorSize;
            // Being in the table is not enough, the bytes must also lie inside the mini stream: a
            // full mini sector 3 ends at 256, so a mini stream of 200 bytes fails.
            if (sector >= FMiniFat.size() || FMiniUsed[sector] ||
                static_cast<int64_t>(sector) * FMiniSectorSize + bytes > FMiniStreamSize)
                return false;
            FMiniUsed[sector] = true;
            sector = FMiniFat[sector];
        }
        return true;
    }

    bool StreamIsWhole(int64_t index)
    {
        const int64_t size = EntrySize(index);
        if (size < 0)
            return false;
        if (size == 0)
            return true;
        const uint32_t start = EntryLink(index, 0x74);
        // The cutoff comes from the header. At 4096, a stream of 4095 bytes lies in the mini
        // stream and one of 4096 bytes in full sectors.
        return size < FMiniCutoff ? WalkMini(start, size) : WalkSized(start, size, nullptr);
    }

    std::optional<int64_t> CountTree()
    {
        int64_t live = 0;
        // Counts the entries in use by going straight through the directory, without following
        // links; the tree walk below must reach just as many. The root is left out of both.
        for (int64_t i = 1; i < FEntryCount; ++i)
        {
            const uint8_t type = EntryType(i);
            if (type == EntryStorage || type == EntryStream)
                ++live;
            else if (type != EntryUnused)
                return std::nullopt;
        }
        std::vector<bool> seen(static_cast<size_t>(FEntryCount), false);
        // A list of pending entries instead of recursion, so that a long line of siblings or deep
        // nesting cannot exhaust the call stack.
        std::vector<uint32_t> pending{EntryLink(0, 0x4C)};
        int64_t reached = 0;
        while (!pending.empty())
        {
            const uint32_t id = pending.back();
            pending.pop_back();
            if (id == NoStream)
                continue;
            // An entry met twice, or a link back to the root, is a loop or an entry with two
            // parents.
            if (id == 0 || id >= FEntryCount || seen[id])
                return std::nullopt;
            seen[id] = true;
            const uint8_t type = EntryType(id);
            if (type != EntryStorage && type != EntryStream)
                return std::nullopt;
            if (type == EntryStream && !StreamIsWhole(id))
                return std::nullopt;
            ++reached;
            // Sibling links are followed for both kinds of entry, the child link only for a
            // storage.
            pending.push_back(EntryLink(id, 0x44));
            pending.push_back(EntryLink(id, 0x48));
            if (type == EntryStorage)
                pending.push_back(EntryLink(id, 0x4C));
        }
        // Fewer reached than live means that entries in use hang outside the tree and a reader
        // would miss them.
        if (reached != live)
            return std::nullopt;
        return reached;
    }
};
} // namespace

std::optional<int64_t> CountCompoundFileElements(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0)
        return std::nullopt;
    const uchar* data = file.map(0, file.size());
    if (data == nullptr)
        return std::nullopt;
    TCompoundFileWalk walk(data, file.size());
    std::optional<int64_t> count = walk.Count();
    // The walk reads through a bare pointer into the mapping, so unmapping must wait until Count
    // has returned.
    file.unmap(const_cast<uchar*>(data));
    return count;
}

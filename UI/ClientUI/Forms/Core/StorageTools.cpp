#include "StorageTools.h"

#include <QFile>
#include <QFileInfo>

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>

#include <cstdio>
#include <map>

namespace
{
// Compound-file order of sibling names.
struct TNameOrder
{
    bool operator()(const QString& a, const QString& b) const
    {
        if (a.size() != b.size())
            return a.size() < b.size();
        return a.toUpper() < b.toUpper();
    }
};
} // namespace

struct TStorageNode
{
    bool IsStorage = true;
    QByteArray Data;
    std::map<QString, std::shared_ptr<TStorageNode>, TNameOrder> Children;

    std::shared_ptr<TStorageNode> Clone() const
    {
        auto copy = std::make_shared<TStorageNode>();
        copy->IsStorage = IsStorage;
        copy->Data = Data;
        for (const auto& [name, child] : Children)
            copy->Children.emplace(name, child->Clone());
        return copy;
    }
};

namespace
{
bool ValidName(const QString& name)
{
    if (name.isEmpty() || name.size() > 31)
        return false;
    for (QChar c : name)
        if (c == u'/' || c == u'\\' || c == u':' || c == u'!')
            return false;
    return true;
}

template <class T>
void Unref(T* object)
{
    if (object != nullptr)
        g_object_unref(object);
}

bool ReadTree(GsfInfile* infile, TStorageNode& node)
{
    const int count = gsf_infile_num_children(infile);
    for (int i = 0; i < count; ++i)
    {
        GsfInput* child = gsf_infile_child_by_index(infile, i);
        if (child == nullptr)
            return false;
        auto element = std::make_shared<TStorageNode>();
        const QString name = QString::fromUtf8(gsf_infile_name_by_index(infile, i));
        bool ok = true;
        if (GSF_IS_INFILE(child) && gsf_infile_num_children(GSF_INFILE(child)) >= 0)
            ok = ReadTree(GSF_INFILE(child), *element);
        else
        {
            element->IsStorage = false;
            const gsf_off_t size = gsf_input_size(child);
            element->Data.resize(static_cast<qsizetype>(size));
            gsf_off_t done = 0;
            while (ok && done < size)
            {
                const size_t chunk = static_cast<size_t>(std::min<gsf_off_t>(size - done, 65536));
                ok = gsf_input_read(child, chunk, reinterpret_cast<guint8*>(element->Data.data() + done)) != nullptr;
                done += static_cast<gsf_off_t>(chunk);
            }
        }
        g_object_unref(child);
        if (!ok)
            return false;
        node.Children[name] = element;
    }
    return true;
}

bool WriteTree(GsfOutfile* outfile, const TStorageNode& node)
{
    for (const auto& [name, child] : node.Children)
    {
        GsfOutput* out = gsf_outfile_new_child(outfile, name.toUtf8().constData(), child->IsStorage);
        if (out == nullptr)
            return false;
        bool ok = child->IsStorage
                      ? WriteTree(GSF_OUTFILE(out), *child)
                      : (child->Data.isEmpty() ||
                         gsf_output_write(out, static_cast<size_t>(child->Data.size()),
                                          reinterpret_cast<const guint8*>(child->Data.constData())));
        ok = gsf_output_close(out) && ok;
        g_object_unref(out);
        if (!ok)
            return false;
    }
    return true;
}

TStgResult WriteFile(const QString& fileName, const TStorageNode& root)
{
    const QString temporary = fileName + QStringLiteral(".saving");
    GError* error = nullptr;
    GsfOutput* output = gsf_output_stdio_new(QFile::encodeName(temporary).constData(), &error);
    if (output == nullptr)
    {
        if (error != nullptr)
            g_error_free(error);
        return STG_E_ACCESSDENIED;
    }
    GsfOutfile* ole = gsf_outfile_msole_new(output);
    g_object_unref(output);
    bool ok = ole != nullptr && WriteTree(ole, root);
    if (ole != nullptr)
    {
        ok = gsf_output_close(GSF_OUTPUT(ole)) && ok;
        g_object_unref(ole);
    }
    // The new file replaces the old one whole (a crash leaves the old one).
    if (!ok || std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(fileName).constData()) != 0)
    {
        QFile::remove(temporary);
        return STG_E_WRITEFAULT;
    }
    return STG_OK;
}

TStgResult ReadFile(const QString& fileName, std::shared_ptr<TStorageNode>& root)
{
    if (!QFileInfo(fileName).isFile())
        return STG_E_FILENOTFOUND;
    GError* error = nullptr;
    GsfInput* input = gsf_input_stdio_new(QFile::encodeName(fileName).constData(), &error);
    if (input == nullptr)
    {
        if (error != nullptr)
            g_error_free(error);
        return STG_E_ACCESSDENIED;
    }
    GsfInfile* infile = gsf_infile_msole_new(input, &error);
    g_object_unref(input);
    if (infile == nullptr)
    {
        if (error != nullptr)
            g_error_free(error);
        return STG_E_FILEALREADYEXISTS; // a file that is no compound file
    }
    auto node = std::make_shared<TStorageNode>();
    const bool ok = ReadTree(infile, *node);
    g_object_unref(infile);
    if (!ok)
        return STG_E_READFAULT;
    root = node;
    return STG_OK;
}

std::shared_ptr<TStorageNode> Child(const TStorageNode& parent, const QString& name)
{
    auto found = parent.Children.find(name);
    return found != parent.Children.end() ? found->second : nullptr;
}
} // namespace

TOleStreamEx::TOleStreamEx(std::shared_ptr<TStorageNode> node) : FNode(std::move(node)) {}

int64_t TOleStreamEx::Size() const
{
    return FNode->Data.size();
}

int64_t TOleStreamEx::Read(char* data, int64_t size)
{
    const int64_t available = std::max<int64_t>(0, Size() - FPosition);
    const int64_t n = std::min(available, std::max<int64_t>(0, size));
    if (n > 0)
        std::memcpy(data, FNode->Data.constData() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
}

int64_t TOleStreamEx::Write(const char* data, int64_t size)
{
    if (size <= 0)
        return 0;
    if (FPosition + size > Size())
        FNode->Data.resize(static_cast<qsizetype>(FPosition + size));
    std::memcpy(FNode->Data.data() + FPosition, data, static_cast<size_t>(size));
    FPosition += size;
    return size;
}

void TOleStreamEx::SetSize(int64_t size)
{
    FNode->Data.resize(static_cast<qsizetype>(std::max<int64_t>(0, size)));
    if (FPosition > Size())
        FPosition = Size();
}

TStorage::TStorage(std::shared_ptr<TStorageNode> node, std::shared_ptr<TStorageNode> root, QString fileName)
    : FNode(std::move(node)), FRoot(std::move(root)), FFileName(std::move(fileName))
{
}

TStgResult TStorage::Commit()
{
    if (FNode != FRoot)
        return STG_OK;
    return WriteFile(FFileName, *FRoot);
}

TStgResult OpenOrCreateDocfile(const QString& fileName, std::unique_ptr<TStorage>& storage, bool create)
{
    storage.reset();
    std::shared_ptr<TStorageNode> root;
    TStgResult result = ReadFile(fileName, root);
    if (!StgSucceeded(result) && create)
    {
        root = std::make_shared<TStorageNode>();
        result = WriteFile(fileName, *root);
    }
    if (StgSucceeded(result))
        storage = std::make_unique<TStorage>(root, root, fileName);
    return result;
}

TStgResult OpenOrCreateSubStorage(TStorage& parent, const QString& name, std::unique_ptr<TStorage>& storage,
                                  bool create)
{
    storage.reset();
    if (!ValidName(name))
        return STG_E_INVALIDNAME;
    std::shared_ptr<TStorageNode> child = Child(*parent.Node(), name);
    if (child == nullptr || !child->IsStorage)
    {
        if (!create)
            return STG_E_FILENOTFOUND;
        parent.Node()->Children.erase(name);
        child = std::make_shared<TStorageNode>();
        parent.Node()->Children[name] = child;
    }
    storage = std::make_unique<TStorage>(child, parent.Root(), parent.FileName());
    return STG_OK;
}

TStgResult OpenOrCreateStream(const QString& name, TStorage& storage, std::unique_ptr<TOleStreamEx>& stream,
                              bool create)
{
    stream.reset();
    if (!ValidName(name))
        return STG_E_INVALIDNAME;
    std::shared_ptr<TStorageNode> child = Child(*storage.Node(), name);
    if (child == nullptr || child->IsStorage)
    {
        if (!create)
            return STG_E_FILENOTFOUND;
        storage.Node()->Children.erase(name);
        child = std::make_shared<TStorageNode>();
        child->IsStorage = false;
        storage.Node()->Children[name] = child;
    }
    stream = std::make_unique<TOleStreamEx>(child);
    return STG_OK;
}

TStgResult DestroyStorageElement(const QString& name, TStorage& storage)
{
    return storage.Node()->Children.erase(name) != 0 ? STG_OK : STG_E_FILENOTFOUND;
}

int64_t TOleSoundStream::read(void* buffer, int64_t n)
{
    if (n < 0)
        return -1;
    return FStream.Read(static_cast<char*>(buffer), n);
}

bool TOleSoundStream::seek(int64_t position)
{
    if (position < 0)
        return false;
    FStream.Seek(position);
    return true;
}

uint32_t GetStreamSize32(const TOleStreamEx& stream)
{
    return static_cast<uint32_t>(stream.Size());
}

int64_t GetStreamSize(const TOleStreamEx& stream)
{
    return stream.Size();
}

TStgResult ListStorageElements(const TStorage& storage, TStorageElementType type, QStringList& names)
{
    names.clear();
    for (const auto& [name, child] : storage.Node()->Children)
        if (child->IsStorage == (type == TStorageElementType::Storage))
            names << name;
    return STG_OK;
}

TStgResult CopyStorageElement(TStorage& source, const QString& name, TStorage& destination, const QString& newName)
{
    if (!ValidName(newName))
        return STG_E_INVALIDNAME;
    std::shared_ptr<TStorageNode> element = Child(*source.Node(), name);
    if (element == nullptr)
        return STG_E_FILENOTFOUND;
    destination.Node()->Children.erase(newName);
    destination.Node()->Children[newName] = element->Clone();
    return STG_OK;
}

TStgResult MoveStorageElement(TStorage& source, const QString& name, TStorage& destination, const QString& newName)
{
    const TStgResult result = CopyStorageElement(source, name, destination, newName);
    if (!StgSucceeded(result))
        return result;
    if (source.Node() == destination.Node() && name.compare(newName, Qt::CaseInsensitive) == 0)
        return STG_OK;
    return DestroyStorageElement(name, source);
}

QByteArray ReadStreamString(TStorage& storage, const QString& name, int64_t maximumLength)
{
    std::unique_ptr<TOleStreamEx> stream;
    if (!StgSucceeded(OpenOrCreateStream(name, storage, stream, false)) &&
        !StgSucceeded(OpenOrCreateStream(name, storage, stream, true)))
        return QByteArray();
    const int64_t size = stream->Size();
    if (size <= 0 || size > maximumLength)
        return QByteArray();
    QByteArray text(static_cast<qsizetype>(size), '\0');
    stream->Seek(0);
    if (stream->Read(text.data(), size) != size)
        return QByteArray();
    while (text.endsWith('\0'))
        text.chop(1);
    return text;
}

bool WriteStreamString(TStorage& storage, const QString& name, const QByteArray& text)
{
    std::unique_ptr<TOleStreamEx> stream;
    if (!StgSucceeded(OpenOrCreateStream(name, storage, stream, false)) &&
        !StgSucceeded(OpenOrCreateStream(name, storage, stream, true)))
        return false;
    stream->SetSize(0);
    stream->Seek(0);
    const QByteArray data = text + '\0';
    return stream->Write(data.constData(), data.size()) == data.size();
}

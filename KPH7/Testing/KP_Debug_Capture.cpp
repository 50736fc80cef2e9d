#include "KP_Debug_Capture.h"

#include "qvplatform/win_debug.h"

namespace KP
{

DebugCapture::DebugCapture()
{
    QvSetDebugOutputSink(&DebugCapture::on_output, this, FALSE);
}

DebugCapture::~DebugCapture()
{
    QvSetDebugOutputSink(nullptr, nullptr, TRUE);
}

void DebugCapture::on_output(const char* text, void* context)
{
    DebugCapture* self = static_cast<DebugCapture*>(context);
    std::lock_guard<std::mutex> lock(*self->mutex_);
    self->text_ += text;
}

std::vector<std::string> DebugCapture::Lines()
{
    std::lock_guard<std::mutex> lock(*mutex_);
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text_.size())
    {
        size_t end = text_.find('\n', start);
        end = end == std::string::npos ? text_.size() : end + 1;
        lines.push_back(text_.substr(start, end - start));
        start = end;
    }
    return lines;
}

bool DebugCapture::Contains(const std::string& fragment)
{
    std::lock_guard<std::mutex> lock(*mutex_);
    return text_.find(fragment) != std::string::npos;
}

void DebugCapture::Clear()
{
    std::lock_guard<std::mutex> lock(*mutex_);
    text_.clear();
}

} // namespace KP

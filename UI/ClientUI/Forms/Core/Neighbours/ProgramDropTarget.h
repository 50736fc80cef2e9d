#pragma once

// A window's drop rules on a drop handler (OLEDropHandler.h) that takes the
// program's own drags: the session and address-book drag objects and the
// voice messages of the voicemail window. The handler's effect rules hold:
// a drag the window does not take shows no effect, one it takes shows a
// copy where the window takes it, and the source is always told of a copy
// (it never deletes what it dragged). A window whose own drags move inside
// it (entries, books, boxes) shows its own effect instead; the window then
// makes the move itself. User-interface thread only.

#include "OLEDropHandler.h"

#include <QPoint>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>

class QMimeData;
class QWidget;

class TProgramDropTarget final
{
public:
    struct TRules
    {
        // The drag is one the window takes somewhere.
        std::function<bool(const QMimeData* data)> Takes;
        // ... and at the screen point (a copy there); none: everywhere.
        std::function<bool(const QMimeData* data, const QPoint& screenPoint)> TakesAt;
        // Instead of TakesAt: the effect at the screen point with the key
        // state (none, a copy, or a move as the window's own drags go).
        std::function<std::uint32_t(const QMimeData* data, const QPoint& screenPoint, std::uint32_t keyState)>
            EffectAt;
        std::function<void(const QMimeData* data, const QPoint& screenPoint, std::uint32_t keyState)> Dropped;
        // The drag left the controls or was dropped (hot rows are cleared).
        std::function<void()> Ended;
    };

    TProgramDropTarget(std::initializer_list<QWidget*> controls, TRules rules);
    TProgramDropTarget(const TProgramDropTarget&) = delete;
    TProgramDropTarget& operator=(const TProgramDropTarget&) = delete;

    TOLEDropHandler& Handler() { return *FHandler; }

private:
    std::uint32_t EffectAt(const QPoint& screenPoint, std::uint32_t keyState) const;
    void End();

    std::unique_ptr<TOLEDropHandler> FHandler;
    TRules FRules;
    const QMimeData* FData = nullptr; // the drag under way, from its entry
};

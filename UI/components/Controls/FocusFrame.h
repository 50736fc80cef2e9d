#pragma once

// A frame drawn over whichever of its watched widgets has the keyboard
// focus. Tool-bar buttons, an item view without a current item, a plain
// pane and a link label draw no focus of their own, so a keyboard user
// could not see where Tab went. The frame is a child of the window above
// everything else, lets the mouse through and follows the widget when it
// or one of its parents moves or resizes; it hides while no watched widget
// has the focus. User-interface thread only.

#include <QPointer>
#include <QWidget>

#include <vector>

class TFocusFrame final : public QWidget
{
public:
    explicit TFocusFrame(QWidget* window);

    // The widget is marked while it has the focus (until it is destroyed).
    void Watch(QWidget* widget);
    // The widget marked now, or null.
    QWidget* Target() const { return FTarget; }

    static constexpr int LineWidth = 2;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FocusChanged(QWidget* now);
    void SetTarget(QWidget* target);
    void Follow();

    std::vector<QPointer<QWidget>> FWatched;
    QPointer<QWidget> FTarget;
    QMetaObject::Connection FTargetGone;
    std::vector<QPointer<QWidget>> FFollowed; // the target and its parents up to the window
};

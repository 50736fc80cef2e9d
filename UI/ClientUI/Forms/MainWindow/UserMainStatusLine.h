#pragma once

// The bottom line of the main window's "LoggedIn" page: the call-rule
// picture, the bound device and the own presence. TUserMainStatusLine
// builds the children of StatusPanel and places them; the rules of
// placement are free functions so they can be checked without widgets.
// The main window owns the status line and calls its updates from its
// notification handlers. User-interface thread only.

#include "HyperStaticText.h"

#include <QColor>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <functional>

class QFrame;
class QPainter;

// A paint box: its owner paints it and hears its clicks.
class TUserMainPaintBox final : public QWidget
{
public:
    explicit TUserMainPaintBox(QWidget* parent) : QWidget(parent) {}

    std::function<void(QPainter& painter, const QRect& rect)> OnPaint;
    std::function<void()> OnClick;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// The status line's links: hyperlink labels, hand cursor, underlined
// under the mouse, drawn over the panel.
THyperStaticText* NewStatusLink(const QString& caption, QWidget* parent);

// ---- placement rules ----------------------------------------------------

// SM_CXBORDER.
constexpr int STATUS_BORDER_WIDTH = 1;

struct TBoundTextLayout
{
    int Width = 0;
    QString Hint; // the full text when cut, else empty
};

// The label's width: the needed width (text plus four borders), at most
// the room left of PresenceText (never below 0).
TBoundTextLayout BoundDeviceTextLayout(const QString& text, int textWidth, int labelLeft,
                                       int presenceTextLeft);
// Black when the bound device is active, else gray 128.
QColor BoundDeviceTextColor(bool active);
// PresenceText's left edge so its right edge touches the presence picture.
int PresenceTextLeft(int panelClientWidth, int imageWidth, int textWidth);
// "Call handling rules %s" with "active" or "inactive".
QString CallRulesHint(bool active);
// BoundDeviceStateText's left edge: the bevel's right edge (0 with the
// picture hidden) plus the label's top offset.
int BoundDeviceTextLeft(bool imageVisible, int bevelRight, int labelTop);

// ---- the status line --------------------------------------------------------

struct TStatusLineState
{
    bool Bound = false;
    bool BoundDeviceActive = false;
    QString BoundDeviceDescription;
    int Presence = 0; // Client_Presence ordinal
    QString PresenceText;
    bool CallHandlingPresent = false;
    bool CallHandlingActive = false;
};

class TUserMainStatusLine final
{
public:
    // Builds StatusPanel's children on the panel (31 pixels high, white).
    explicit TUserMainStatusLine(QWidget* statusPanel);

    TUserMainStatusLine(const TUserMainStatusLine&) = delete;
    TUserMainStatusLine& operator=(const TUserMainStatusLine&) = delete;

    // What the updates show; the main window sets it before each update.
    void SetState(const TStatusLineState& state) { FState = state; }
    const TStatusLineState& State() const { return FState; }

    // Text, place and picture of the presence, then the bound device.
    void UpdatePresenceView();
    void UpdateBoundDeviceText();
    void UpdateCallRulesStatus();

    QWidget* Panel() const { return FPanel; }
    TUserMainPaintBox* CHRStatusImage() const { return FCHRStatusImage; }
    QFrame* CHRStatusBevel() const { return FCHRStatusBevel; }
    THyperStaticText* BoundDeviceStateText() const { return FBoundDeviceStateText; }
    THyperStaticText* PresenceText() const { return FPresenceText; }
    TUserMainPaintBox* CurrentPresenceImage() const { return FCurrentPresenceImage; }

private:
    QWidget* FPanel;
    QFrame* FStatusBevel;
    TUserMainPaintBox* FCHRStatusImage;
    QFrame* FCHRStatusBevel;
    THyperStaticText* FBoundDeviceStateText;
    THyperStaticText* FPresenceText;
    TUserMainPaintBox* FCurrentPresenceImage;
    TStatusLineState FState;
};

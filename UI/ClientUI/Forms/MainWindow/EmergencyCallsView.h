#pragma once

// The emergency calls view: a stay-on-top window listing the emergency
// calls the PBX reported during the session, newest first, each as a
// block of nine text rows (who called, from which location and device,
// with which extension and direct number, when, and for a failed call
// why). Made by the first call of the session, freed when closed; its
// placement is kept under "EmergencyCallListForm" of the user's settings.
// User-interface thread only.

#include "DrawTools.h"
#include "GenericClientWindowBehaviour.h"

#include "IPC_DBResponse.h"

#include <QFont>
#include <QString>
#include <QVector>
#include <QWidget>

#include <cstdint>

class QPainter;
class QPushButton;
class QFrame;
class TTabListBox;
struct TDrawItemStruct;

class TEmergencyCallsView final : public QWidget
{
    Q_OBJECT

public:
    static constexpr const char* FormName = "EmergencyCallsView";

    explicit TEmergencyCallsView(QWidget* owner = nullptr);
    ~TEmergencyCallsView() override;

    // Newest first: the record goes to index 0 and the list scrolls up.
    void AddEmergencyCall(const TURM_EmergencyNotifyData& call);
    int CallCount() const { return FCalls.size(); }
    const TURM_EmergencyNotifyData& Call(int index) const { return FCalls.at(index); }
    TTabListBox* List() const { return FList; }
    int LabelColumnWidth() const { return FLabelWidth; }
    int ItemHeight() const { return FItemHeight; }

    // Fonts, item height and label column from the appearance preferences.
    void Layout();
    void bCloseClick();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void ListPaintList(QPainter& painter);
    void ListPaintItem(const TDrawItemStruct& drawStruct);
    void DrawCall(QPainter& painter, const QRect& itemRect, bool selected, bool odd,
                  const TURM_EmergencyNotifyData& call) const;
    void OnNotify(uint32_t id, intptr_t param, void* data);

    TGenericClientWindowBehaviour FBehaviour;
    TBufferedPaintState FListPaint;
    TTabListBox* FList = nullptr;
    QFrame* FBottomPanel = nullptr;
    QPushButton* FClose = nullptr;
    QPushButton* FHelp = nullptr;
    QVector<TURM_EmergencyNotifyData> FCalls;
    QFont FBoldFont;
    int FLabelWidth = 0;
    int FItemHeight = 0;
};

// The window, found or made under its form name; null when it cannot be made.
TEmergencyCallsView* GetEmergencyCallsView();
// Adds the call and shows and activates the window; true when there is one.
bool AddEmergencyCall(const TURM_EmergencyNotifyData& call);

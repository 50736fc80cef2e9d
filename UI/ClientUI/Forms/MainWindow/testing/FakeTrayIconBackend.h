#pragma once

// A tray for tests: records every call the handler makes and lets the test
// click the icon or restart the tray. Header only. User-interface thread.

#include "GenericTrayHandler.h"

#include <QIcon>
#include <QPoint>
#include <QString>
#include <QStringList>

class QMenu;

class TFakeTrayIconBackend final : public ITrayIconBackend
{
public:
    // What the test reads after the handler is done with the backend; the
    // handler owns the backend, so the test keeps this record alive.
    struct TRecord
    {
        // "add", "remove", "icon", "tip", "popup" in call order.
        QStringList Calls;
        bool Visible = false;
        QIcon Icon;
        QString Tip;
        int Adds = 0;
        int IconChanges = 0;
        int TipChanges = 0;
        QMenu* PoppedMenu = nullptr;
        QPoint PopupPosition;
        QPoint Cursor{120, 580};
        ITrayIconBackend::IListener* Listener = nullptr;
        bool Available = true; // the desktop has a tray

        void Click(UINT mouseMessage) const
        {
            if (Listener != nullptr)
                Listener->TrayMouseMessage(mouseMessage);
        }
        void RestartTray() const
        {
            if (Listener != nullptr)
                Listener->TrayCreated();
        }
    };

    explicit TFakeTrayIconBackend(TRecord& record) : FRecord(record) {}

    void SetListener(IListener* listener) override { FRecord.Listener = listener; }
    bool IsAvailable() override { return FRecord.Available; }
    bool Add(const QIcon& icon, const QString& tip) override
    {
        FRecord.Calls << QStringLiteral("add");
        FRecord.Visible = true;
        FRecord.Icon = icon;
        FRecord.Tip = tip;
        ++FRecord.Adds;
        return true;
    }
    bool Remove() override
    {
        FRecord.Calls << QStringLiteral("remove");
        FRecord.Visible = false;
        return true;
    }
    bool ModifyIcon(const QIcon& icon) override
    {
        FRecord.Calls << QStringLiteral("icon");
        FRecord.Icon = icon;
        ++FRecord.IconChanges;
        return true;
    }
    bool ModifyTip(const QString& tip) override
    {
        FRecord.Calls << QStringLiteral("tip");
        FRecord.Tip = tip;
        ++FRecord.TipChanges;
        return true;
    }
    QPoint CursorPos() override { return FRecord.Cursor; }
    void PopupMenu(QMenu* menu, const QPoint& position) override
    {
        FRecord.Calls << QStringLiteral("popup");
        FRecord.PoppedMenu = menu;
        FRecord.PopupPosition = position;
    }

private:
    TRecord& FRecord;
};

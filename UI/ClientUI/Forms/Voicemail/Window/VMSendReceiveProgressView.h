#pragma once

// The progress window of a batch of voice-message transfers: a bar over the
// whole batch (each file counts 110), a busy indicator and Cancel. While it
// is shown the program's other windows are disabled, as under a modal
// window; it stays on top and keeps its placement per direction. It frees
// itself when closed; closing it also asks the batch to stop. The
// transfers show it through ShowVMSendReceiveProgressView, which the
// program installs as their window (SetVMTransferProgressViewMaker).
// User-interface thread only.

#include "VM_Transfer.h"

#include <QCoreApplication>
#include <QDialog>
#include <QPointer>

#include <memory>
#include <vector>

class QProgressBar;
class QPushButton;
class TAbstractStorage;

class TVMSendReceiveProgressView final : public QDialog
{
    Q_OBJECT

public:
    // Kind 0 sending, 1 receiving; the bar's maximum is total x 110.
    TVMSendReceiveProgressView(int kind, int total, TAbstractStorage* storage);
    ~TVMSendReceiveProgressView() override;

    int Kind() const { return FKind; }
    bool CancelRequested() const { return FCancelRequested; }
    void SetPosition(int position);
    QProgressBar* ProgressBar() const { return FProgressBar; }
    QPushButton* CancelButton() const { return FCancel; }

public slots:
    void bCancelClick();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QString PlacementName() const;
    void FormClose();

    int FKind;
    TAbstractStorage* FStorage;
    QProgressBar* FProgressBar = nullptr;
    QProgressBar* FAnimate = nullptr;
    QPushButton* FCancel = nullptr;
    std::vector<QPointer<QWidget>> FDisabled;
    bool FCancelRequested = false;
    bool FClosed = false;
};

// A new window of a batch, shown, held for the batch
// (TVMTransferProgressViewMaker).
std::unique_ptr<IVMTransferProgressView> ShowVMSendReceiveProgressView(int kind, int total,
                                                                       TAbstractStorage* storage);

#include "VMSendReceiveProgressView.h"

#include "AssertionFailed.h"
#include "SettingsContainer.h"

#include <QApplication>
#include <QCloseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{
const QString ProgressPlacementSection = QStringLiteral("VMSendReceive");
}

TVMSendReceiveProgressView::TVMSendReceiveProgressView(int kind, int total,
                                                       TAbstractStorage* storage)
    : QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint |
                           Qt::WindowStaysOnTopHint),
      FKind(kind), FStorage(storage)
{
    setObjectName(QStringLiteral("VMSendReceiveProgressView"));
    setAttribute(Qt::WA_DeleteOnClose);
    if (kind == 0)
        setWindowTitle(tr("Sending voice mail..."));
    else if (kind == 1)
        setWindowTitle(tr("Downloading..."));
    else
        RaiseAssertionFailed("VMSendReceiveProgressView", __LINE__);

    // The system's copy-file animation has no counterpart here: a busy
    // bar says the same.
    FAnimate = new QProgressBar(this);
    FAnimate->setObjectName(QStringLiteral("Animate"));
    FAnimate->setRange(0, 0);
    FAnimate->setTextVisible(false);
    FAnimate->setFixedHeight(16);
    FProgressBar = new QProgressBar(this);
    FProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    FProgressBar->setRange(0, std::max(1, total) * 110);
    FProgressBar->setValue(0);
    FProgressBar->setTextVisible(false);
    FCancel = new QPushButton(tr("Cancel"), this);
    FCancel->setObjectName(QStringLiteral("bCancel"));
    FCancel->setDefault(true);
    connect(FCancel, &QPushButton::clicked, this, &TVMSendReceiveProgressView::bCancelClick);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(FAnimate);
    layout->addWidget(FProgressBar);
    layout->addWidget(FCancel, 0, Qt::AlignHCenter);
    resize(340, sizeHint().height());

    // As a modal window does: the program's other windows wait.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window != this && window->isVisible() && window->isEnabled())
        {
            window->setEnabled(false);
            FDisabled.emplace_back(window);
        }
    if (FStorage != nullptr)
        FStorage->ReadKeyPlacement(ProgressPlacementSection, PlacementName(), this);
}

TVMSendReceiveProgressView::~TVMSendReceiveProgressView()
{
    FormClose();
}

QString TVMSendReceiveProgressView::PlacementName() const
{
    return FKind == 0 ? QStringLiteral("PlacementSend") : QStringLiteral("PlacementReceive");
}

void TVMSendReceiveProgressView::SetPosition(int position)
{
    FProgressBar->setValue(std::min(position, FProgressBar->maximum()));
}

void TVMSendReceiveProgressView::bCancelClick()
{
    FCancelRequested = true;
    FCancel->setText(tr("Cancelling..."));
}

void TVMSendReceiveProgressView::closeEvent(QCloseEvent* event)
{
    FormClose();
    QDialog::closeEvent(event);
}

void TVMSendReceiveProgressView::FormClose()
{
    if (FClosed)
        return;
    FClosed = true;
    FCancelRequested = true;
    for (const QPointer<QWidget>& window : FDisabled)
        if (window != nullptr)
            window->setEnabled(true);
    FDisabled.clear();
    if (FStorage != nullptr)
        FStorage->WriteKeyPlacement(ProgressPlacementSection, PlacementName(), this);
}

namespace
{
// The window frees itself when closed: the hold follows it.
class TShownProgressView final : public IVMTransferProgressView
{
public:
    explicit TShownProgressView(TVMSendReceiveProgressView* view) : FView(view) {}
    ~TShownProgressView() override
    {
        if (FView != nullptr)
            FView->close();
    }
    TShownProgressView(const TShownProgressView&) = delete;
    TShownProgressView& operator=(const TShownProgressView&) = delete;

    bool IsOpen() const override { return FView != nullptr; }
    bool CancelRequested() const override { return FView->CancelRequested(); }
    void SetPosition(int position) override { FView->SetPosition(position); }

private:
    QPointer<TVMSendReceiveProgressView> FView;
};
} // namespace

std::unique_ptr<IVMTransferProgressView> ShowVMSendReceiveProgressView(int kind, int total,
                                                                       TAbstractStorage* storage)
{
    auto* view = new TVMSendReceiveProgressView(kind, total, storage);
    view->show();
    return std::make_unique<TShownProgressView>(view);
}

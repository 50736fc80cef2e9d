/*
 * Builds a modal dialog from up to two parts, role check boxes and a location list, and hands the
 * choice back on OK. The constructor creates the panels, then fills or collapses each part.
 * Changes in either part run UpdateOKButton, which keeps OK disabled until the choice is complete.
 * The static entry points build the form on the stack and call Execute, which writes to the mode
 * and the location only after mrOk. A host window receives the connection-lost message and closes
 * the dialog with its own result.
 */
#include "UserModeOnLogonForm.h"

#include "AppNotifications.h"
#include "ClientConnect.h"
#include "ClientState.h"
#include "MessageDialogs.h"
#include "QtWindowHost.h"
#include "UserMode.h"
#include "UserNotification.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace
{
constexpr int FirstBoxTop = 8;
constexpr int BoxSpacing = 6;
constexpr int PanelBottomMargin = 6;
constexpr int ImageSize = 48;
constexpr int ImageMargin = 8;

QWidget* UserModeOnLogonFormPanel(const char* name, QWidget* parent)
{
    auto* panel = new QWidget(parent);
    panel->setObjectName(QString::fromLatin1(name));
    return panel;
}

QFrame* BevelLine(const char* name, QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setObjectName(QString::fromLatin1(name));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}
} // namespace

// The mode has to outlive the form, because Execute writes to it; the locations and the id are
// read only during construction.
TUserModeOnLogonForm::TUserModeOnLogonForm(TUserMode* mode, const TLocations* locations, const TLocationId& location,
                                           QWidget* parent)
    : QDialog(parent), FMode(mode), FAskRoles(mode != nullptr), FAskLocation(locations != nullptr)
{
    setObjectName(QStringLiteral("UserModeOnLogonForm"));
    setProperty("HelpContext", HelpContext);
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowTitleHint | Qt::WindowContextHelpButtonHint |
                   Qt::WindowCloseButtonHint);
    setModal(true);

    const QString login = TClientConnection::Instance().LoginName();
    const char* caption = FAskRoles && FAskLocation ? QT_TR_NOOP("%s role and location")
                          : FAskRoles              ? QT_TR_NOOP("%s role")
                                                   : QT_TR_NOOP("%s location");
    setWindowTitle(FormatPopupText(tr(caption), {login}));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    ClientPanel = UserModeOnLogonFormPanel("ClientPanel", this);
    Image = new QLabel(ClientPanel);
    Image->setObjectName(QStringLiteral("Image"));
    Image->setPixmap(QIcon::fromTheme(QStringLiteral("system-users"), style()->standardIcon(QStyle::SP_DirIcon))
                         .pixmap(ImageSize, ImageSize));
    Image->setGeometry(ImageMargin, ImageMargin, ImageSize, ImageSize);
    // The role boxes are placed by hand, not by a layout, so eventFilter has to see the panel's
    // resizes.
    ClientPanel->installEventFilter(this);
    outer->addWidget(ClientPanel);

    LocationPanel = UserModeOnLogonFormPanel("LocationPanel", this);
    auto* locationColumn = new QVBoxLayout(LocationPanel);
    locationColumn->setContentsMargins(0, 0, 0, 0);
    Bevel1 = BevelLine("Bevel1", LocationPanel);
    locationColumn->addWidget(Bevel1);
    auto* locationRow = new QHBoxLayout;
    locationRow->setContentsMargins(ImageMargin, ImageMargin, ImageMargin, ImageMargin);
    Label1 = new QLabel(tr("Location"), LocationPanel);
    Label1->setObjectName(QStringLiteral("Label1"));
    cbLocation = new QComboBox(LocationPanel);
    cbLocation->setObjectName(QStringLiteral("cbLocation"));
    Label1->setBuddy(cbLocation);
    LocationsNotAvailableLabel = new QLabel(tr("Not available"), LocationPanel);
    LocationsNotAvailableLabel->setObjectName(QStringLiteral("LocationsNotAvailableLabel"));
    LocationsNotAvailableLabel->hide();
    locationRow->addWidget(Label1);
    locationRow->addWidget(cbLocation, 1);
    locationRow->addWidget(LocationsNotAvailableLabel, 1);
    locationColumn->addLayout(locationRow);
    outer->addWidget(LocationPanel);

    BottomPanel = UserModeOnLogonFormPanel("BottomPanel", this);
    auto* bottomColumn = new QVBoxLayout(BottomPanel);
    bottomColumn->setContentsMargins(0, 0, 0, 0);
    bottomColumn->addWidget(BevelLine("BottomBevel", BottomPanel));
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(ImageMargin, ImageMargin, ImageMargin, ImageMargin);
    buttons->addStretch(1);
    bOK = new QPushButton(tr("OK"), BottomPanel);
    bOK->setObjectName(QStringLiteral("bOK"));
    bOK->setDefault(true);
    bCancel = new QPushButton(tr("Cancel"), BottomPanel);
    bCancel->setObjectName(QStringLiteral("bCancel"));
    buttons->addWidget(bOK);
    buttons->addWidget(bCancel);
    bottomColumn->addLayout(buttons);
    outer->addWidget(BottomPanel);
    // done ends exec() with this code, which Execute turns into a step result.
    connect(bOK, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(bCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });

    if (FAskRoles)
        BuildRoles();
    else
    {
        ClientPanel->setFixedHeight(0);
        Bevel1->hide();
    }
    if (FAskLocation)
        BuildLocation(*locations, location);
    else
        LocationPanel->hide();
    // Both parts are settled by now, so adjustSize works with what will be shown, and the layout's
    // minimum becomes the lower limit of the window.
    outer->setSizeConstraint(QLayout::SetMinimumSize);
    adjustSize();
    // The initial ticks and selection were set without reaching this slot, so the button state is
    // computed once here.
    UpdateOKButton();

    FHost = std::make_unique<TQtWindowHost>(TQtWindowHost::TOptions{
        QByteArrayLiteral("TUserModeOnLogonForm"), windowTitle().toUtf8(), nullptr, this});
    // Acts only while the dialog is showing; exec() then returns mrAbort and Execute gives
    // STEP_FAILED.
    FHost->SetHandler([this](TMessage& message) -> LRESULT {
        if (message.Msg == KM_CONNECTION_LOST && isVisible())
            done(mrAbort);
        return 0;
    });
}

// Defined here because the unique_ptr needs the complete TQtWindowHost to delete it.
TUserModeOnLogonForm::~TUserModeOnLogonForm() = default;

void TUserModeOnLogonForm::BuildRoles()
{
    // QRect::right() is the last pixel inside, hence the + 1: the picture starts at 8 and is 48
    // wide, right() is 55, the boxes start at 64.
    const int left = Image->geometry().right() + 1 + ImageMargin;
    int top = FirstBoxTop;
    int width = 240;
    for (int role = urUser; role <= urAdministrator; ++role)
    {
        if (!FMode->IsRoleAllowed(role))
            continue;
        auto* box = new QCheckBox(FMode->RoleProfileCaption(role), ClientPanel);
        box->setObjectName(QStringLiteral("RoleCheckBox%1").arg(role + 1));
        // The role plus one, so 1 to 3; Execute takes the one off again.
        box->setProperty("Tag", role + 1);
        box->setChecked(FMode->IsRoleActive(role));
        // A fixed role that is allowed counts as active, so its box is ticked and greyed.
        box->setEnabled(!FMode->IsRoleFixed(role));
        connect(box, &QCheckBox::clicked, this, &TUserModeOnLogonForm::UpdateOKButton);
        const int height = box->sizeHint().height();
        // The width is provisional; PlaceRoleBoxes sets the right edge below and on each resize.
        box->setGeometry(left, top, width - left - ImageMargin, height);
        // Wide enough for the text with room for the box itself.
        width = std::max(width, left + box->fontMetrics().horizontalAdvance(box->text()) + 3 * height);
        top += height + BoxSpacing;
        FRoleBoxes.push_back(box);
    }
    // top already points at the next box, so the last spacing comes off. Two boxes 20 high leave
    // top at 60 and boxesBottom at 54; the picture ends at 56, so the panel becomes 56 + 6 = 62
    // high.
    const int boxesBottom = FRoleBoxes.isEmpty() ? FirstBoxTop : top - BoxSpacing;
    ClientPanel->setFixedHeight(std::max(boxesBottom, Image->geometry().bottom() + 1) + PanelBottomMargin);
    // Widened for the longest text.
    ClientPanel->setMinimumWidth(width);
    PlaceRoleBoxes();
}

void TUserModeOnLogonForm::PlaceRoleBoxes()
{
    // Anchored to the right: the boxes fill the panel from the picture on.
    for (QCheckBox* box : FRoleBoxes)
    {
        QRect geometry = box->geometry();
        // setRight keeps the left edge and takes an inclusive pixel, hence the - 1: a panel 240
        // wide gives 231, which leaves 8 pixels free.
        geometry.setRight(ClientPanel->width() - ImageMargin - 1);
        box->setGeometry(geometry);
    }
}

bool TUserModeOnLogonForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ClientPanel && event->type() == QEvent::Resize)
        PlaceRoleBoxes();
    // The resize is passed on, not consumed, so the panel still handles it.
    return QDialog::eventFilter(watched, event);
}

void TUserModeOnLogonForm::BuildLocation(const TLocations& locations, const TLocationId& location)
{
    // -1 stands for not found; the first match wins for both.
    int selected = -1, fallback = -1;
    for (const ClientCore::TLocation& entry : locations.List)
    {
        const int index = FLocationIds.size();
        cbLocation->addItem(entry.Name, index);
        FLocationIds.push_back(entry.Id);
        if (selected < 0 && SameLocationId(entry.Id, location))
            selected = index;
        if (fallback < 0 && SameLocationId(entry.Id, locations.Default))
            fallback = index;
    }
    // When neither was found this clears the selection, and OK stays disabled until the user picks
    // an entry.
    cbLocation->setCurrentIndex(selected >= 0 ? selected : fallback);
    const bool any = !FLocationIds.isEmpty();
    cbLocation->setVisible(any);
    LocationsNotAvailableLabel->setVisible(!any);
    // A single entry that already is the given location leaves nothing to choose and is locked. If
    // it came from the default or did not match at all, the list stays open.
    cbLocation->setEnabled(FLocationIds.size() > 1 || (FLocationIds.size() == 1 && selected < 0));
    // Connected after the filling, so addItem and setCurrentIndex do not run the slot.
    connect(cbLocation, &QComboBox::currentIndexChanged, this, &TUserModeOnLogonForm::UpdateOKButton);
}

QCheckBox* TUserModeOnLogonForm::RoleCheckBox(int role) const
{
    for (QCheckBox* box : FRoleBoxes)
        if (box->property("Tag").toInt() == role + 1)
            return box;
    return nullptr;
}

void TUserModeOnLogonForm::UpdateOKButton()
{
    // A role that is not offered has no box and counts as not ticked.
    const auto checked = [this](int role) {
        const QCheckBox* box = RoleCheckBox(role);
        return box != nullptr && box->isChecked();
    };
    // The administrator role alone does not do.
    const bool roles = !FAskRoles || checked(urUser) || checked(urOperatorAgent);
    const bool location = !FAskLocation || cbLocation->currentIndex() >= 0;
    bOK->setEnabled(roles && location);
}

TStepResult TUserModeOnLogonForm::Execute(TLocationId& location)
{
    const int result = exec();
    // Both early returns come before the first write, so the mode and the location keep their
    // values.
    if (result == mrAbort)
        return STEP_FAILED;
    if (result != mrOk)
        return STEP_CANCELLED;
    // Only offered roles are written; SetRoleSelected applies the allowed and fixed flags once
    // more.
    if (FAskRoles)
        for (QCheckBox* box : FRoleBoxes)
            FMode->SetRoleSelected(box->property("Tag").toInt() - 1, box->isChecked());
    if (FAskLocation)
    {
        const int index = cbLocation->currentIndex();
        // The item's data, not its row, is the position in FLocationIds.
        location = index >= 0 ? FLocationIds.at(cbLocation->itemData(index).toInt()) : GetNullLocationId();
    }
    return STEP_DONE;
}

TUserModeOnLogonForm::TLocations TUserModeOnLogonForm::UserLocations()
{
    // The entries are copied into a list of its own, which the dialog is then built from.
    const ClientCore::TUserLocation& source = TClientState::Instance().UserLocation();
    TLocations locations;
    for (int index = 0; index < source.Count(); ++index)
        locations.List.push_back(source.GetLocation(index));
    locations.Default = source.DefaultLocation();
    return locations;
}

TStepResult TUserModeOnLogonForm::ShowRoleDialog(TUserMode& mode)
{
    TUserModeOnLogonForm form(&mode, nullptr, GetNullLocationId());
    // Execute needs a target, but does not write to it when no location is asked.
    TLocationId unused = GetNullLocationId();
    return form.Execute(unused);
}

TStepResult TUserModeOnLogonForm::ShowLocationDialog(TLocationId& location)
{
    const TLocations locations = UserLocations();
    // The same variable gives the preselection and receives the result on OK.
    TUserModeOnLogonForm form(nullptr, &locations, location);
    return form.Execute(location);
}

TStepResult TUserModeOnLogonForm::ShowRoleAndLocationDialog(TUserMode& mode, TLocationId& location)
{
    const TLocations locations = UserLocations();
    TUserModeOnLogonForm form(&mode, &locations, location);
    // Roles and location are stored together on OK; otherwise neither is.
    return form.Execute(location);
}

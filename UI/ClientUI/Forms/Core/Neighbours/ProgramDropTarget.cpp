/*
 * Wires a drop handler's enter, over, leave and drop events to one window's rules. Entry stores
 * the drag's data and asks whether the window takes it, and each move over the controls works out
 * the effect again from that stored data. Leaving, dropping and a refused entry all finish in End,
 * which forgets the data.
 */
#include "ProgramDropTarget.h"

#include "DragObjectMimeData.h"
#include "INeighbourVoicemail.h"

TProgramDropTarget::TProgramDropTarget(std::initializer_list<QWidget*> controls, TRules rules)
    : FHandler(std::make_unique<TOLEDropHandler>()), FRules(std::move(rules))
{
    for (QWidget* control : controls)
        FHandler->RegisterTarget(control);
    FHandler->AddFormat(FormatOfMimeType(QString::fromLatin1(TDragObjectMimeData::Format)));
    const QString voiceMessages = VoicemailServices().DroppedVoiceMessagesType();
    // With an empty type, only the drag-object format is registered.
    if (!voiceMessages.isEmpty())
        FHandler->AddFormat(FormatOfMimeType(voiceMessages), TYMED_HGLOBAL | TYMED_ISTREAM);
    FHandler->OnDragEnter = [this](TOLEDropHandler*, const QMimeData* data, bool& accept, std::uint32_t& effect,
                                   const QPoint& screenPoint, std::uint32_t keyState)
    {
        FData = data;
        accept = FRules.Takes && FRules.Takes(data);
        effect = accept ? EffectAt(screenPoint, keyState) : DROPEFFECT_NONE;
        // Refusal ends the drag at once: with FData null, later moves answer DROPEFFECT_NONE
        // without asking the rules.
        if (!accept)
            End();
    };
    FHandler->OnDragOver = [this](TOLEDropHandler*, std::uint32_t keyState, const QPoint& screenPoint,
                                  std::uint32_t& effect) { effect = EffectAt(screenPoint, keyState); };
    FHandler->OnDragLeave = [this](TOLEDropHandler*) { End(); };
    FHandler->OnDrop = [this](TOLEDropHandler*, const QMimeData* data, bool&, std::uint32_t&,
                              const QPoint& screenPoint, std::uint32_t keyState)
    {
        if (FRules.Dropped)
            FRules.Dropped(data, screenPoint, keyState);
        // Comes after Dropped, so FRules.Ended runs once the drop is handled.
        End();
    };
}

std::uint32_t TProgramDropTarget::EffectAt(const QPoint& screenPoint, std::uint32_t keyState) const
{
    if (FData == nullptr)
        return DROPEFFECT_NONE;
    // A window with its own EffectAt is never asked TakesAt.
    if (FRules.EffectAt)
        return FRules.EffectAt(FData, screenPoint, keyState);
    if (FRules.TakesAt && !FRules.TakesAt(FData, screenPoint))
        return DROPEFFECT_NONE;
    return DROPEFFECT_COPY;
}

void TProgramDropTarget::End()
{
    FData = nullptr;
    if (FRules.Ended)
        FRules.Ended();
}

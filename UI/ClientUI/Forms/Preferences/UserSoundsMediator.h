#pragma once

// The sounds grid's data source: its own copy of the eight event sounds,
// one row each in kind order. Column tags: 0 the on/off check box, 1 the
// event's caption (read only), 2 the wave file ("Windows default beep"
// while on without one; its edit button browses for a file), 3 the repeat
// interval ("No" for none; a drop-down list of the interval choices).
// Every change of a sound raises OnChange.
//
// Text colours: an inactive sound is drawn disabled; an active one's file
// red when it names a file that is not there, disabled when it names none
// (the default beep).
//
// User-interface thread only.

#include "KovrinGrid.h"
#include "UserSounds.h"

#include <QPointer>
#include <QString>

#include <functional>

class QComboBox;
class QFileDialog;

enum TUserSoundsColumn : int
{
    uscActive = 0,
    uscEvent = 1,
    uscFileName = 2,
    uscRepeat = 3
};

class TUserSoundsMediator final : public TKovrinGridMediator
{
public:
    TUserSoundsMediator() = default;

    TUserSounds& Sounds() { return FSounds; }
    const TUserSounds& Sounds() const { return FSounds; }
    // The sound of a row object the grid got from this mediator.
    static TUserSound& SoundOf(void* row) { return *static_cast<TUserSound*>(row); }

    // The caption of a sound kind ("On receipt of IM" ...).
    static QString KindCaption(int kind);
    // The repeat text as a number of seconds: blank or "No" 0; digits only
    // their number when it reads back the same, else previous; digits then
    // other text their number, times 60 when the text after the first
    // character that is no digit starts with "minute"; previous without
    // leading digits.
    static int ParseRepeatText(const QString& text, int previous);
    // The repeat cell's text of an active sound.
    static QString RepeatText(int seconds);

    // Clears the file of the sound (the default beep).
    void SetDefaultFile(void* row);
    // The file of the sound exists (false without a name).
    static bool SoundFileExists(const TUserSound& sound);

    int GetRowCount(TKovrinGrid* grid) override;
    void* GetRow(TKovrinGrid* grid, int index) override;
    void GetCellValue(TKovrinGrid* grid, int tag, void* row, TKovrinGridValuePurpose purpose,
                      QVariant& value) override;
    void SetCellValue(TKovrinGrid* grid, int tag, void* row, const QVariant& value) override;
    void GetCellFontColor(TKovrinGrid* grid, int tag, void* row, TKovrinGridCellState state,
                          QColor& color) override;
    void GetEditType(TKovrinGrid* grid, int tag, void* row, TEditType& editType) override;
    void PrepareEditor(TKovrinGrid* grid, int tag, void* row, TEditType editType, QWidget*& editorControl) override;
    void EditButtonClick(TKovrinGrid* grid, int tag, void* row) override;

    // Closes an open file dialog (as Cancel would).
    void CloseDialog();
    // The file dialog open now, null when none.
    QFileDialog* OpenDialog() const;

    std::function<void()> OnChange;
    // Runs the file dialog modally and gives its result; tests answer it
    // (empty: exec()).
    std::function<int(QFileDialog& dialog)> RunFileDialog;

private:
    void Changed();
    // Fills the combo box with the interval choices once.
    static void FillIntervals(QComboBox& combo);

    TUserSounds FSounds;
    QPointer<QFileDialog> FDialog;
};

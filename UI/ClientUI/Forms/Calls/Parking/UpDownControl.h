#pragma once

// The small pair of arrow buttons that steps a number in the edit it is
// associated with: a click reads the edit's number (its position when the
// text is no number), moves it by one within Min..Max and writes it back,
// then raises OnClick. User-interface thread only.

#include <QWidget>

#include <functional>

class QLineEdit;
class QToolButton;

class TUpDown final : public QWidget
{
public:
    explicit TUpDown(QWidget* parent = nullptr);

    void SetRange(int minimum, int maximum);
    int Min() const { return FMin; }
    int Max() const { return FMax; }
    // The edit's number when it holds one within the range, else the last
    // position.
    int Position() const;
    void SetPosition(int position);
    void SetAssociate(QLineEdit* edit) { FAssociate = edit; }
    QLineEdit* Associate() const { return FAssociate; }

    // One step up (true) or down, as a click of the arrow.
    void Click(bool up);

    std::function<void()> OnClick;

    QToolButton* UpButton() const { return FUp; }
    QToolButton* DownButton() const { return FDown; }

protected:
    void changeEvent(QEvent* event) override;

private:
    QLineEdit* FAssociate = nullptr;
    QToolButton* FUp = nullptr;
    QToolButton* FDown = nullptr;
    int FMin = 0;
    int FMax = 100;
    int FPosition = 0;
};

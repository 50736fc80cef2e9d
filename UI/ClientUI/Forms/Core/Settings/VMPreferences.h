#pragma once

// TVMPreferences: the voicemail section of the user's preferences: where
// the local voicemail storage lies (a compound file or a folder) and which
// box and message operations the voicemail window confirms first.
//
// Stored under "VMPreferences" ("StorageFileName", "FileNameSelectedBy"),
// the confirmations in the nested sections "BoxConfirmations" and
// "MsgConfirmations". User-interface thread only.

#include "AbstractPreferences.h"

#include <QString>

// The flags of one kind of object: true, the window asks before doing it.
class TVMConfirmations : public TAbstractPreferences
{
public:
    void Assign(const TAbstractPreferences& other) override;
    bool IsEqual(const TAbstractPreferences& other) const override;
    void SetDefaults() override;
    // From the nested section of this kind under the current section.
    void Load(TAbstractStorage& storage) override;
    void Save(TAbstractStorage& storage) override;

    const QString& SectionName() const { return FSectionName; }

    bool ConfirmCopy{};
    bool ConfirmMove{};
    bool ConfirmDelete{};
    bool DeleteToTrash{};

protected:
    explicit TVMConfirmations(QString sectionName);
    // Reads and writes the values of the derived class (section open).
    virtual void LoadValues(TAbstractStorage& storage);
    virtual void SaveValues(TAbstractStorage& storage);

private:
    QString FSectionName;
};

class TVMBoxConfirmations final : public TVMConfirmations
{
public:
    TVMBoxConfirmations();

    void Assign(const TAbstractPreferences& other) override;
    bool IsEqual(const TAbstractPreferences& other) const override;
    void SetDefaults() override;

    bool ConfirmDeleteEmpty{};

protected:
    void LoadValues(TAbstractStorage& storage) override;
    void SaveValues(TAbstractStorage& storage) override;
};

class TVMMsgConfirmations final : public TVMConfirmations
{
public:
    TVMMsgConfirmations();
};

class TVMPreferences final : public TAbstractPreferences
{
public:
    TVMPreferences();

    // Another class raises EAssertionFailed.
    void Assign(const TAbstractPreferences& other) override;
    // False for another class.
    bool IsEqual(const TAbstractPreferences& other) const override;
    void SetDefaults() override;
    void Load(TAbstractStorage& storage) override;
    void Save(TAbstractStorage& storage) override;

    // The local settings folder + the logged-in user's safe login name +
    // ".vm"; empty while nobody is logged in (the section is then only
    // defaulted, never used).
    static QString DefaultStorageFileName();
    // Where the logged-in user's login name comes from (empty: nobody); the
    // voicemail module installs the client connection's. The previous one.
    using TLoginNameSource = QString (*)();
    static TLoginNameSource SetLoginNameSource(TLoginNameSource source);
    // A name other than the current one (exact comparison) records this
    // computer's local application-data folder first.
    void SetStorageFileName(const QString& name);
    // Back to the default, as the centre does when a name chosen on
    // another computer points at a folder this one cannot write.
    void ResetStorageFileName() { FStorageFileName = DefaultStorageFileName(); }
    // The name was last chosen on this computer.
    bool IsSelectedHere() const;

    const QString& StorageFileName() const { return FStorageFileName; }
    const QString& FileNameSelectedBy() const { return FFileNameSelectedBy; }
    TVMBoxConfirmations& BoxConfirmations() { return FBoxConfirmations; }
    const TVMBoxConfirmations& BoxConfirmations() const { return FBoxConfirmations; }
    TVMMsgConfirmations& MsgConfirmations() { return FMsgConfirmations; }
    const TVMMsgConfirmations& MsgConfirmations() const { return FMsgConfirmations; }

private:
    QString FStorageFileName;
    QString FFileNameSelectedBy; // with its trailing "/"; empty when never changed
    TVMBoxConfirmations FBoxConfirmations;
    TVMMsgConfirmations FMsgConfirmations;
};

#pragma once

// For unit tests of the client program: the scratch folder and the one
// QApplication of the test process (made on first use and kept to the end,
// as the tests share gtest's main). Header only.

#include <QApplication>
#include <QDir>
#include <QString>

#include <cstdlib>

// The per-executable scratch folder (QV_TEST_TMP), created when missing.
// Every per-user store a test could touch (registry hives, XDG folders) is
// pointed inside it unless the test runner set it already, and Qt runs
// offscreen.
inline QString TestTempRoot()
{
    QString root = QString::fromUtf8(qgetenv("QV_TEST_TMP"));
    if (root.isEmpty())
    {
        root = QDir::tempPath() + QStringLiteral("/qvuser_core_tests");
        qputenv("QV_TEST_TMP", root.toUtf8());
    }
    QDir().mkpath(root);
    const struct
    {
        const char* name;
        const char* folder;
    } stores[] = {
        {"QV_REGISTRY_HKCU", "/registry/HKEY_CURRENT_USER"},
        {"QV_REGISTRY_HKLM", "/registry/HKEY_LOCAL_MACHINE"},
        {"XDG_CONFIG_HOME", "/config"},
        {"XDG_DATA_HOME", "/data"},
        {"XDG_CACHE_HOME", "/cache"},
    };
    for (const auto& store : stores)
        if (qEnvironmentVariableIsEmpty(store.name))
            qputenv(store.name, (root + QLatin1String(store.folder)).toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return root;
}

inline QApplication& EnsureTestApplication()
{
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return *existing;
    TestTempRoot();
    static int argc = 1;
    static char name[] = "qvuser_core_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}

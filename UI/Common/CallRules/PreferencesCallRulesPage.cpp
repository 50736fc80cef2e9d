#include "PreferencesCallRulesPage.h"

#include "CallRulesWindow.h"

namespace
{
class TPreferencesCallRulesPage final : public IPreferencesCallRulesPage
{
public:
    explicit TPreferencesCallRulesPage(QWidget* parent) : FWindow(new TfrmCallRules(parent))
    {
        FWindow->OnModified = [this]() {
            if (OnModified)
                OnModified();
        };
    }
    QWidget* Widget() override { return FWindow; }
    bool IsModified() const override { return FWindow->IsModified(); }
    bool ApplyChanges() override { return FWindow->ApplyChanges(); }

private:
    TfrmCallRules* FWindow; // owned by its Qt parent, the page
};
} // namespace

std::unique_ptr<IPreferencesCallRulesPage> NewPreferencesCallRulesPage(QWidget* parent)
{
    return std::make_unique<TPreferencesCallRulesPage>(parent);
}

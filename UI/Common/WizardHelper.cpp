#include "WizardHelper.h"

#include "AssertionFailed.h"

namespace
{
TWizardHelper::TPageSet MakeSet(std::initializer_list<int> pages)
{
    TWizardHelper::TPageSet set;
    for (int page : pages)
        if (page >= 0 && page < static_cast<int>(set.size()))
            set.set(static_cast<size_t>(page));
    return set;
}
} // namespace

TWizardHelper::TWizardHelper(const TPageSet& finalPages, const TPageSet& keepOutPages)
    : FFinalPages(finalPages), FKeepOutPages(keepOutPages)
{
}

TWizardHelper::TWizardHelper(std::initializer_list<int> finalPages, std::initializer_list<int> keepOutPages)
    : TWizardHelper(MakeSet(finalPages), MakeSet(keepOutPages))
{
}

bool TWizardHelper::InSet(const TPageSet& set, int page)
{
    return page >= 0 && page < static_cast<int>(set.size()) && set.test(static_cast<size_t>(page));
}

bool TWizardHelper::HasNextPage() const
{
    return !InSet(FFinalPages, FCurrentPage);
}

void TWizardHelper::GoToPage(int page)
{
    if (page == FCurrentPage)
        return;
    if (OnChanging)
    {
        bool allowChange = true;
        OnChanging(this, page, allowChange);
        if (!allowChange)
            return;
    }
    if (!FGoingBack && !InSet(FKeepOutPages, FCurrentPage))
        FHistory.push_back(FCurrentPage);
    FCurrentPage = page;
    if (OnChange)
        OnChange(this);
}

int TWizardHelper::GoBack()
{
    QV_ASSERT(!FHistory.empty(), "WizardHelper");
    const int page = FHistory.back();
    FHistory.pop_back();
    // Restored on every way out, an exception of a handler included.
    struct TGoingBack
    {
        bool& Flag;
        bool Previous;
        ~TGoingBack() { Flag = Previous; }
    } goingBack{FGoingBack, FGoingBack};
    FGoingBack = true;
    GoToPage(page);
    return FCurrentPage;
}

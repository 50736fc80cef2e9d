#pragma once

// The page navigation of a wizard window: the current page, the pages on
// which the wizard finishes (it shows Finish there instead of Next), the
// pages Back skips because they never enter the history, and the history
// Back walks, most recent last. The wizard owns one, shows CurrentPage from
// OnChange and enables its Back button by CanGoBack. Page numbers 0..255
// can be final or kept out; higher ones are neither.
// User-interface thread only.

#include <bitset>
#include <functional>
#include <initializer_list>
#include <vector>

class TWizardHelper final
{
public:
    using TPageSet = std::bitset<256>;
    // Asked before every change with allowChange true; false refuses it.
    using TChangingEvent = std::function<void(TWizardHelper* sender, int newPage, bool& allowChange)>;
    using TChangeEvent = std::function<void(TWizardHelper* sender)>;

    TWizardHelper(const TPageSet& finalPages, const TPageSet& keepOutPages);
    TWizardHelper(std::initializer_list<int> finalPages, std::initializer_list<int> keepOutPages);

    TWizardHelper(const TWizardHelper&) = delete;
    TWizardHelper& operator=(const TWizardHelper&) = delete;

    // 0 after construction.
    int CurrentPage() const { return FCurrentPage; }
    bool CanGoBack() const { return !FHistory.empty(); }
    // The current page is not a final page.
    bool HasNextPage() const;
    const std::vector<int>& History() const { return FHistory; }

    // Nothing when page is the current page or OnChanging refuses; the page
    // left enters the history unless going back or kept out.
    void GoToPage(int page);
    // Takes the last page off the history and goes there (the entry is gone
    // even when OnChanging refuses); returns the current page. An empty
    // history is a programming error: EAssertionFailed.
    int GoBack();
    void ClearHistory() { FHistory.clear(); }

    TChangingEvent OnChanging;
    TChangeEvent OnChange;

private:
    static bool InSet(const TPageSet& set, int page);

    bool FGoingBack = false;
    int FCurrentPage = 0;
    std::vector<int> FHistory;
    TPageSet FFinalPages;
    TPageSet FKeepOutPages;
};

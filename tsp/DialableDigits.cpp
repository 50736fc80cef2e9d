#include "DialableDigits.h"

DWORD GetDialableDigits(LPCWSTR destination, DWORD /*countryCode*/, char (&digits)[kDialableDigitsSize])
{
    size_t count = 0;
    if (destination)
    {
        // The destination is cut to 127 characters before it is filtered.
        for (size_t i = 0; i < kDialableDigitsSize - 1 && destination[i] != 0; ++i)
        {
            const WCHAR c = destination[i];
            if (c >= u'0' && c <= u'9')
                digits[count++] = (char)c;
        }
    }
    digits[count] = '\0';
    return count ? kAddressTypeDigits : kAddressTypeNone;
}

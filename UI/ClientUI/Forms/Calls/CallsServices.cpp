#include "CallsServices.h"

#include "QVUserProgram.h"

#include <memory>

void InstallCallsModule()
{
    // One service for the module's life; the previous one (the neutral)
    // comes back at its end.
    struct TInstalled
    {
        std::unique_ptr<TCallsServices> Services;
        ICallsServices* Previous = nullptr;
    };
    static TInstalled installed;
    SetProgramModuleHooks(TProgramModule::PhoneStubs,
                          {[]() {
                               installed.Services = std::make_unique<TCallsServices>();
                               installed.Previous = SetCallsServices(installed.Services.get());
                           },
                           []() {
                               SetCallsServices(installed.Previous);
                               installed.Services.reset();
                           }});
}

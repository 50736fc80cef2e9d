#pragma once

namespace Aec
{

// Where the echo canceller reports arithmetic it could not carry out (a
// division with an invalid input in its detector or its comfort-noise
// gain); the block goes on with a safe value.
class AecDiagnostics
{
public:
    virtual void DivisionError(const char* text) = 0;

protected:
    ~AecDiagnostics() = default;
};

} // namespace Aec

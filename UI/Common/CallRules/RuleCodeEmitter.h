#pragma once

// Call-rule byte code for the PBX's stack-based evaluator: one opcode byte
// followed by its operands, little-endian, no padding, no length prefix.
// Every rule item appends its instructions through Compile. The program
// stores its rules with the compiled field empty and never sends this.
// User-interface thread; one emitter per compiled rule.

#include <QByteArray>
#include <QDate>
#include <QString>

#include <cstdint>
#include <initializer_list>

// One operand: integers take 2 bytes after opcodes 2 and 6 and 4 bytes
// otherwise; booleans and bytes 1; dates 4 (day + month * 100); strings
// their bytes and a NUL.
struct TRuleOperand
{
    enum TKind
    {
        Integer,
        Byte,
        Date,
        String
    };
    TKind Kind;
    int32_t Value = 0;
    QDate DateValue;
    QByteArray Text;

    TRuleOperand(int32_t value) : Kind(Integer), Value(value) {}
    static TRuleOperand FromByte(uint8_t value);
    static TRuleOperand FromBool(bool value) { return FromByte(value ? 1 : 0); }
    TRuleOperand(const QDate& date) : Kind(Date), DateValue(date) {}
    TRuleOperand(const QString& text) : Kind(String), Text(text.toUtf8()) {}

private:
    TRuleOperand(TKind kind) : Kind(kind) {}
};

// Opcodes the items emit.
namespace RuleOp
{
constexpr uint8_t PushString = 4;
constexpr uint8_t PushShort = 6;
constexpr uint8_t PushByte = 7;
constexpr uint8_t LoadVariable = 8;
constexpr uint8_t NotGreater = 101;
constexpr uint8_t NotLess = 102;
constexpr uint8_t Differ = 103;
constexpr uint8_t And = 110;
constexpr uint8_t Or = 111;
constexpr uint8_t DayInMask = 120;
constexpr uint8_t CallerMatches = 131;
constexpr uint8_t IsHoliday = 150;
constexpr uint8_t UnansweredFor = 160;
} // namespace RuleOp

// Variables of LoadVariable.
namespace RuleVar
{
constexpr uint8_t TimeOfDay = 0; // hour * 256 + minute
constexpr uint8_t Date = 1;      // month * 256 + day
constexpr uint8_t DayOfWeek = 2; // 0 Sunday .. 6 Saturday
constexpr uint8_t Caller = 101;
constexpr uint8_t WaitingCalls = 110;
constexpr uint8_t UserBusy = 111;
} // namespace RuleVar

class TRuleCodeEmitter final
{
public:
    void Emit(uint8_t opcode, std::initializer_list<TRuleOperand> operands = {});
    // Opcode 6 with month * 256 + day.
    void PushMonthDay(const QDate& date);
    // Opcode 6 with the packed time.
    void PushTime(uint16_t time);
    void LoadVariable(uint8_t id);
    // A bound not in use is an invalid date; a span from a later month/day
    // to an earlier one wraps over the year's end.
    void EmitDateSpan(const QDate& from, const QDate& to);
    // From after To wraps over midnight.
    void EmitTimeSpan(uint16_t from, uint16_t to);

    const QByteArray& Code() const { return FCode; }

private:
    QByteArray FCode;
};

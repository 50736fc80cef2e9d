#include "RuleCodeEmitter.h"

namespace
{
void AppendLittleEndian(QByteArray& code, uint32_t value, int bytes)
{
    for (int index = 0; index < bytes; ++index)
        code.append(static_cast<char>((value >> (8 * index)) & 0xFFu));
}

int32_t MonthDay(const QDate& date)
{
    return date.month() * 256 + date.day();
}
} // namespace

TRuleOperand TRuleOperand::FromByte(uint8_t value)
{
    TRuleOperand operand(Byte);
    operand.Value = value;
    return operand;
}

void TRuleCodeEmitter::Emit(uint8_t opcode, std::initializer_list<TRuleOperand> operands)
{
    FCode.append(static_cast<char>(opcode));
    for (const TRuleOperand& operand : operands)
    {
        switch (operand.Kind)
        {
        case TRuleOperand::Integer:
            AppendLittleEndian(FCode, static_cast<uint32_t>(operand.Value), opcode == 2 || opcode == 6 ? 2 : 4);
            break;
        case TRuleOperand::Byte:
            FCode.append(static_cast<char>(operand.Value & 0xFF));
            break;
        case TRuleOperand::Date:
            AppendLittleEndian(FCode, static_cast<uint32_t>(operand.DateValue.day() + operand.DateValue.month() * 100),
                               4);
            break;
        case TRuleOperand::String:
            FCode.append(operand.Text);
            FCode.append('\0');
            break;
        }
    }
}

void TRuleCodeEmitter::PushMonthDay(const QDate& date)
{
    Emit(RuleOp::PushShort, {MonthDay(date)});
}

void TRuleCodeEmitter::PushTime(uint16_t time)
{
    Emit(RuleOp::PushShort, {static_cast<int32_t>(time)});
}

void TRuleCodeEmitter::LoadVariable(uint8_t id)
{
    Emit(RuleOp::LoadVariable, {TRuleOperand::FromByte(id)});
}

void TRuleCodeEmitter::EmitDateSpan(const QDate& from, const QDate& to)
{
    const bool wraps = from.isValid() && to.isValid() && MonthDay(from) >= MonthDay(to);
    if (from.isValid())
    {
        PushMonthDay(from);
        LoadVariable(RuleVar::Date);
        Emit(RuleOp::NotGreater);
    }
    if (to.isValid())
    {
        PushMonthDay(to);
        LoadVariable(RuleVar::Date);
        Emit(RuleOp::NotLess);
    }
    if (from.isValid() && to.isValid())
        Emit(wraps ? RuleOp::Or : RuleOp::And);
}

void TRuleCodeEmitter::EmitTimeSpan(uint16_t from, uint16_t to)
{
    if (from <= to)
    {
        PushTime(from);
        LoadVariable(RuleVar::TimeOfDay);
        Emit(RuleOp::NotGreater);
        PushTime(to);
        LoadVariable(RuleVar::TimeOfDay);
        Emit(RuleOp::NotLess);
        Emit(RuleOp::And);
        return;
    }
    LoadVariable(RuleVar::TimeOfDay);
    PushTime(from);
    Emit(RuleOp::NotLess);
    LoadVariable(RuleVar::TimeOfDay);
    PushTime(to);
    Emit(RuleOp::NotGreater);
    Emit(RuleOp::Or);
}

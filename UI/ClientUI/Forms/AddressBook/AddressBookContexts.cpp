#include "AddressBookContexts.h"

#include "AssertionFailed.h"

#include <QDomDocument>
#include <QDomNodeList>

namespace
{
constexpr const char* Module = "AddressBookPersistency";
} // namespace

bool SameElementId(const TElementId& a, const TElementId& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
    {
        char16_t x = a.at(i).unicode();
        char16_t y = b.at(i).unicode();
        if (x >= u'A' && x <= u'Z')
            x = static_cast<char16_t>(x - u'A' + u'a');
        if (y >= u'A' && y <= u'Z')
            y = static_cast<char16_t>(y - u'A' + u'a');
        if (x != y)
            return false;
    }
    return true;
}

// ---- reading ------------------------------------------------------------------------------

TAB_LoadContext_XML::TAB_LoadContext_XML(const QDomNode& node, const IAB_Vocabluary& vocabulary)
    : FNode(node), FVocabulary(vocabulary)
{
}

TElementId TAB_LoadContext_XML::GetName() const
{
    if (FNode.isNull())
        return TElementId();
    return FVocabulary.Decode(FNode.nodeName());
}

std::unique_ptr<IAB_LoadContext> TAB_LoadContext_XML::Parent() const
{
    const QDomNode parent = FNode.parentNode();
    if (parent.isNull() || !parent.isElement())
        return nullptr;
    return std::make_unique<TAB_LoadContext_XML>(parent, FVocabulary);
}

std::unique_ptr<IAB_LoadContext> TAB_LoadContext_XML::FindChild(const TElementId& id) const
{
    if (FNode.isNull())
        return nullptr;
    const QDomElement child = FNode.firstChildElement(FVocabulary.Encode(id));
    if (child.isNull())
        return nullptr;
    return std::make_unique<TAB_LoadContext_XML>(child, FVocabulary);
}

std::unique_ptr<IAB_LoadContext> TAB_LoadContext_XML::FirstChild()
{
    FChildIndex = -1;
    return NextChild();
}

std::unique_ptr<IAB_LoadContext> TAB_LoadContext_XML::NextChild()
{
    if (FNode.isNull())
        return nullptr;
    const QDomNodeList children = FNode.childNodes();
    if (FChildIndex + 1 >= children.size())
        return nullptr;
    ++FChildIndex;
    return std::make_unique<TAB_LoadContext_XML>(children.at(FChildIndex), FVocabulary);
}

QString TAB_LoadContext_XML::GetValue() const
{
    QString text;
    for (QDomNode child = FNode.firstChild(); !child.isNull(); child = child.nextSibling())
        if (child.isText()) // CDATA sections are text nodes too
            text += child.nodeValue();
    return text;
}

bool TAB_LoadContext_XML::HasAttribute(const QString& name) const
{
    return FNode.isElement() && FNode.toElement().hasAttribute(name);
}

QString TAB_LoadContext_XML::ReadAttribute(const QString& name) const
{
    if (!FNode.isElement())
        return QString();
    return FNode.toElement().attribute(name);
}

// ---- writing ------------------------------------------------------------------------------

struct TAB_SaveContext_XML::TState
{
    QDomElement Node;
    bool Pending = false;
    std::shared_ptr<TState> ParentContext;
    TElementId Name; // untranslated, while pending
};

TAB_SaveContext_XML::TAB_SaveContext_XML(const QDomElement& element, const IAB_Vocabluary& vocabulary)
    : FState(std::make_shared<TState>()), FVocabulary(vocabulary)
{
    FState->Node = element;
}

TAB_SaveContext_XML::TAB_SaveContext_XML(std::shared_ptr<TState> state, const IAB_Vocabluary& vocabulary)
    : FState(std::move(state)), FVocabulary(vocabulary)
{
}

QDomElement TAB_SaveContext_XML::Materialize(TState& state, const IAB_Vocabluary& vocabulary)
{
    if (!state.Pending)
        return state.Node;
    QDomElement parent = Materialize(*state.ParentContext, vocabulary);
    QDomDocument document = parent.ownerDocument();
    state.Node = document.createElement(vocabulary.Encode(state.Name));
    parent.appendChild(state.Node);
    state.Pending = false;
    state.ParentContext.reset();
    return state.Node;
}

std::unique_ptr<IAB_SaveContext> TAB_SaveContext_XML::Parent() const
{
    if (FState->Pending)
        return std::unique_ptr<IAB_SaveContext>(new TAB_SaveContext_XML(FState->ParentContext, FVocabulary));
    const QDomNode parent = FState->Node.parentNode();
    if (!parent.isElement())
        return nullptr;
    return std::make_unique<TAB_SaveContext_XML>(parent.toElement(), FVocabulary);
}

std::unique_ptr<IAB_SaveContext> TAB_SaveContext_XML::AddChild(const TElementId& id)
{
    QV_ASSERT(!id.isEmpty(), Module);
    auto state = std::make_shared<TState>();
    state->Pending = true;
    state->ParentContext = FState;
    state->Name = id;
    return std::unique_ptr<IAB_SaveContext>(new TAB_SaveContext_XML(std::move(state), FVocabulary));
}

void TAB_SaveContext_XML::SetValue(const QString& text)
{
    QDomElement element = Materialize(*FState, FVocabulary);
    // The element's own text replaces any earlier text; child elements stay.
    for (QDomNode child = element.firstChild(); !child.isNull();)
    {
        const QDomNode next = child.nextSibling();
        if (child.isText())
            element.removeChild(child);
        child = next;
    }
    if (!text.isEmpty())
        element.insertBefore(element.ownerDocument().createTextNode(text), element.firstChild());
}

void TAB_SaveContext_XML::WriteAttribute(const QString& name, const QString& value)
{
    Materialize(*FState, FVocabulary).setAttribute(name, value);
}

bool TAB_SaveContext_XML::IsPending() const
{
    return FState->Pending;
}

QDomElement TAB_SaveContext_XML::Node() const
{
    return FState->Pending ? QDomElement() : FState->Node;
}

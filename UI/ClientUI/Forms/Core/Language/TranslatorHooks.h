#pragma once

// The program's two hooks for the run-time translator. Qt's translator
// changes texts only, never fonts: the character set a Windows font carries
// has no counterpart in a QFont (Qt takes the glyphs of each script from
// the font's fallbacks), so what is left to do is to keep pictures drawn
// with a symbol font away from translation, and to give the hyperlink
// labels their hover look after each translation.
//
// A hyperlink label (THyperStaticText) is recognised by its properties:
// "HoverFont" (QFont) and "HoverColor" (QColor).
//
// User-interface thread.

class QFont;
class QWidget;
class TQVDictionary;

// The font's glyphs are pictures, not the letters of a language: the
// Windows symbol faces the windows name (Marlett, Symbol, Webdings,
// Wingdings), and any family the font database knows only for the symbol
// writing system.
bool IsSymbolFont(const QFont& font);

// The translator's per-control question: restrict is set (the control
// stays untranslated) for a control whose font is a symbol font, and left
// as it is otherwise.
void RestrictSymbolCharsetControls(const QWidget* control, bool& restrict);

// Walks the control and its children: every hyperlink label gets a hover
// font that is a copy of its font, underlined unless it is a symbol font,
// and the scheme's link colour (LinkColor) as its hover colour. The
// dictionary is the translation just applied (null: none).
void LocalizeHyperTexts(QWidget* control, const TQVDictionary* dictionary);

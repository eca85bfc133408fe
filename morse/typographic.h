// Typographic characters sent as their plain form. Real books are full of
// curly quotes, dashes, ellipses, no-break and zero-width spaces that have
// no Morse code of their own but a plain equivalent that has one: a curly
// apostrophe is sent as "'", an em dash as "-", an ellipsis as three full
// stops. Characters that have a code in the tables keep it; word rendering
// asks here only for characters without one, so this never overrides a code
// (nor a mapping, which acts on the word before rendering).
#ifndef DITSMITH_MORSE_TYPOGRAPHIC_H_
#define DITSMITH_MORSE_TYPOGRAPHIC_H_

// Plain form of a Unicode code point: ASCII text to send in its place, each
// character with its own code and gap; "" for a character that is sent as
// nothing at all (no symbol, no gap); nullptr when it has no plain form.
const char* plain_form(int codepoint);

// Plain form of a byte of ISO 8859-1 text, read as Windows-1252 where
// 0x80-0x9F hold punctuation (curly and low quotes, single guillemets,
// dashes, ellipsis): same results as plain_form for their code points; and
// the euro sign (0x80), which is sent as "EUR".
const char* plain_form_iso(int byte);

#endif

// The command line's own messages: English in the source, translated through the
// message catalogue where the system has one (GNU gettext), printed in the terminal's
// encoding. Where the build has no gettext, every text is shown as written here.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace morvelan::driver {

// Chooses the language and the output charset from the environment (LC_ALL, then
// LC_MESSAGES, then LANG, as the C library decides) and opens the catalogue. Only the
// character type and messages categories are set: numbers are always read the C way.
// The catalogue is looked for in $MORVELAN_LOCALEDIR when set (a build tree), else in the
// installed locale directory. The interactive run never calls this. The work is done when
// the first text is translated.
void init_messages();

// Does the work of init_messages now, once; before a text that the C library words (an
// error's description), so that it comes in the language of the run's own texts.
void prepare_messages();

// The translation of `text`, or `text` itself.
const char* translate(const char* text);

// The translation of `singular` or `plural`, as the language's plural forms choose for `n`.
const char* translate_plural(const char* singular, const char* plural, unsigned long n);

// `pattern` with each "%s" replaced by the next of `args`, in order ("%%" is one "%").
std::string format_message(std::string_view pattern, std::initializer_list<std::string_view> args);

}  // namespace morvelan::driver

// Marks a text for translation and translates it: the name every gettext tool and
// translator knows.
#define _(text) ::morvelan::driver::translate(text)  // NOLINT(bugprone-reserved-identifier)
// The same for a text with plural forms, chosen by the count `n`.
#define P_(singular, plural, n) ::morvelan::driver::translate_plural(singular, plural, n)
// Marks a text for translation where it cannot be translated yet (a table).
#define N_(text) text

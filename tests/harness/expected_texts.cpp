/*
 * Builds the exact bytes that a run should print, for comparison with its real output. Accented
 * letters follow the charset that the caller names, while line ends are either fixed as CR LF or
 * depend on whether the program runs under a wrapper. The start of the transcript ends with the
 * prompt, so a change to the question reaches both.
 */
#include "harness/expected_texts.h"

#include "harness/program_under_test.h"

namespace morvelan_test {

namespace {

// Kept apart from the text around it: written inline before "cembre", the escape \x82 would take
// in the hex digits c and e.
Bytes e_acute(Charset charset) {
  return charset == Charset::utf8 ? "\xc3\xa9" : charset == Charset::ascii ? "e" : "\x82";
}
Bytes a_grave(Charset charset) {
  return charset == Charset::utf8 ? "\xc3\xa0" : charset == Charset::ascii ? "a" : "\x85";
}

}  // namespace

const char kRedo[] = "\r\nRedo from start\r\n";
const char kHitAnyKey[] = "\r\nHit any key to return to system";

Bytes prompt(Charset charset) {
  return "Fichier(s) " + a_grave(charset) + " convertir (jokers autoris" + e_acute(charset) +
         "s) ? ";
}

// Expects bare LF: under a wrapper "a\nb\n" becomes "a\r\nb\r\n", but a CR already there would be
// doubled.
Bytes printed_lines(const Bytes& lines) {
  if (native_program()) return lines;
  Bytes out;
  for (char c : lines) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

Bytes extracted_lines(const Bytes& lines) {
  return printed_lines(lines);  // the same two systems, the same two line ends
}

Bytes transcript_start(Charset charset) {
  return "\r\nMorvelan - Conversion fichiers texte en fichiers k7\r\n"
         "           Version 0.1.0 - d" +
         e_acute(charset) + "cembre 2026\r\n\r\n" + prompt(charset);
}

Bytes not_found(Charset charset) {
  return "Fichier non trouv" + e_acute(charset) + "\r\n";
}

Bytes failure_report(const std::string& message, const std::string& where) {
  return "\r\n" + message + " in module MORVELAN at address " + where + "\r\n";
}

Bytes listing_bytes(const std::vector<std::string>& names) {
  Bytes out;
  for (const auto& name : names) out += name + "\r\n";
  return out;
}

}  // namespace morvelan_test

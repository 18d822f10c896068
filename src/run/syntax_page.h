// The syntax page /? shows, and what --help shows behind it: the switches
// beyond the page and the exit codes.
#pragma once

namespace quilltag {

void ShowSyntax();
void ShowSwitchesBeyond();

}  // namespace quilltag

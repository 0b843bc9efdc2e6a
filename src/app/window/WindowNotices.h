#pragma once
// The names under which the main window shows the notices that end when what
// they tell is over (toolkit::Notices, rule 4): the code that tells one
// withdraws it by the same name. A notice told again while its box shows
// stays one box (rule 3), so a warning shown on every pass of the poller
// needs no guard of its own.

namespace window_notices {

// The IO board does not answer (1520): told when the loss is reported and on
// every pass of the poller while it lasts; over when the board answers again
// (1521).
constexpr char kBoardLost[] = "board lost";
// The board does not apply the outputs (1660): over when every refusing
// output follows again (1661).
constexpr char kOutputsRefused[] = "outputs refused";
// A camera does not answer (39): told by LostCamera and on every pass of the
// poller while a camera is missing; over when every camera is back (656).
constexpr char kCameraLost[] = "camera lost";
// No input signal for the set time (335): over at the next cycle start.
constexpr char kNoInput[] = "no input";

} // namespace window_notices

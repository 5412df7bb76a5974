#pragma once
// For a fine timer: Windows 11 may ignore timeBeginPeriod for a process
// whose windows are all hidden or covered, which is this tool's state
// during a batch, with Kelvane maximised in front. Opting out of that power
// saving keeps the request in force. Older systems lack the call or the
// class; they never applied that rule, so a failure changes nothing.
void keep_timer_resolution_when_hidden();

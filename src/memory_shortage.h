// A shortage of memory ends the run with its usual text and status, even
// where the exception that would report it cannot be made.
#pragma once

// From now on, a run that ends by std::terminate for want of memory writes
// "Not enough memory for the frame buffer, aborting" to `consoleFd` (-1:
// nowhere) and exits with status 2; any other end by std::terminate goes on
// to the handler there was before.
void reportShortagesTo(int consoleFd);

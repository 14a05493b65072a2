#pragma once
// On for the whole run: every operation that tests it takes its broadcast form.
extern bool broadcastForTransport;

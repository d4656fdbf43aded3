#pragma once

namespace ondrel {

class LinkPreviewService;

// A way in for the journeys, compiled only into test builds (ONDREL_TEST_SEAMS): the website
// previews of a program started by a journey reach the journey's own servers on the loopback
// address. ONDREL_TEST_LINK_HOSTS lists "name=address:port" entries separated by commas; each
// name resolves to its address, and exactly those addresses and ports are admitted besides the
// public ones. In any other build, and without the variable, nothing changes.
struct LinkTestHosts {
    static void install(LinkPreviewService &service);
};

} // namespace ondrel

#pragma once

namespace ondrel {

// Keeps freed large blocks in the process for reuse instead of handing them back to the
// system after every save or load. A large library allocates tens of megabytes per save;
// returning and re-faulting those pages on every copy costs far more than the encoding.
void tuneAllocatorForLargeBuffers();

} // namespace ondrel

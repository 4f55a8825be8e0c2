// What the tests may expect of the wire's timing as the far side of a pseudo-terminal sees it.
#pragma once

// The shortest gap between two command bytes that the far side may see when the sender pauses
// more than 100 ms: on a loaded machine the delivery of a byte can be late by a few
// milliseconds (never early), which shortens the gap after it.
inline constexpr double kFarSideGapFloorMs = 90.0;

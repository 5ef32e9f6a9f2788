/*
 * Runs the key decoder straight over a descriptor's bytes.
 */
#include "descriptor_input.h"

int ReadKeyFrom(int fd)
{
    DescriptorInput input(fd, kNothingToLookAt);
    // The KeyInput points at `input`, which must outlive the decoding.
    return ReadKey(input.ForKeys());
}

// The notes under a converted picture; a screen reader hears the same words when the job ends.
export const kKeptOriginalNote =
  "Kept the original encoding: re-encoding would have made this file larger. Metadata was still removed.";
export const kSizeMissedNote =
  "Couldn't reach the size limit: this is the smallest possible at this resolution. Try shrinking the image as well.";

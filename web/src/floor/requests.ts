// The page's one counter of request numbers, which the back end cancels a long request by
// (`editor_cancel`): every area draws from it, so two running requests never share a number.

// Seeded with the time so numbers from an earlier page load are not reused by this one; the back end
// takes 32-bit request numbers, so the count stays below 2^32.
let requestCounter = Date.now() % 0x80000000;

export function nextRequest(): number {
  requestCounter = (requestCounter + 1) % 0x100000000;
  return requestCounter;
}

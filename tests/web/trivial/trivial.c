/* The baseline of the browser build's start-up figure (tests/web/figures.py): a trivial
   emscripten program whose main only tells the page when it runs. */
#include <emscripten.h>
#include <stdio.h>

int main(void) {
  printf("trivial: main\n");
  EM_ASM(window.nhTrivialMainAt = performance.now(););
  return 0;
}

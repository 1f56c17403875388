// Process entry: everything happens in the start-up frame of the run-time.
int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  return 0;
}

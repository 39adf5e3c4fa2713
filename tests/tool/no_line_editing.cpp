// Built under the name the shell loads libedit by, with none of its calls:
// the shell must find that out when it loads it and read plain lines.
extern "C" int zqrTestNoLineEditing() { return 0; }

package com.quorvane.javapos.jartest;

/**
 * Run as a user of its own by tests/jars/other_users.sh: initialises TavroHIDOper in a number of
 * fresh class loaders, and fails when any library under another user's directory got mapped.
 *
 * <p>Usage: LoaderRounds <rounds> <another user's directory, or - where there is none (and
 * perhaps no /proc to look in)>
 */
public final class LoaderRounds {
    private LoaderRounds() {}

    public static void main(String[] args) throws Exception {
        int rounds = Integer.parseInt(args[0]);
        String foreign = args[1];
        int loaded = 0;
        String refusal = "";
        for (int round = 0; round < rounds; ++round) {
            try {
                FreshLoader.initialise("com.quorvane.javapos.usb.TavroHIDOper",
                        Class.forName("com.quorvane.javapos.usb.TavroHIDOper", false,
                                LoaderRounds.class.getClassLoader()));
                ++loaded;
            } catch (UnsatisfiedLinkError e) {
                refusal = e.getMessage();
            }
            String intruded = foreign.equals("-") ? "" : FreshLoader.mapped(foreign);
            if (!intruded.isEmpty()) {
                System.out.println("round " + round + ": the VM maps another user's library:\n"
                        + intruded);
                System.exit(1);
            }
        }
        System.out.println("loaded in " + loaded + " of " + rounds + " class loaders;"
                + " nothing of " + foreign + " mapped"
                + (refusal.isEmpty() ? "" : "; the last refusal: " + refusal));
        System.exit(loaded > 0 ? 0 : 2);
    }
}

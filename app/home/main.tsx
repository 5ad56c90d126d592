import { installCloudTest } from "../cloud/diagnostics";
import { mountDocument } from "../lib/mount";
import Page from "./page";

installCloudTest();
mountDocument("/home", Page);

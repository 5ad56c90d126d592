import { mountDocument } from "../lib/mount";
import Page from "./page";

mountDocument("/", Page);
